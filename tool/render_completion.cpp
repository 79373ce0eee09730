// SPDX-License-Identifier: Apache-2.0
#include "tool/render_completion.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "tool/render_command.h"
#include "tool/render_formats.h"

namespace vantor::tool {

namespace {

// What an option's value is completed with, by the value's name in the help.
enum class TValueKind { None, Formats, Languages, Folders, Files, Words };

// Only the exact capital names pick a completer of their own, and they are tried before the "|":
// "DIR" is Folders, "auto|none" is Words and a plain "N" is None. Renaming a value in the options'
// table therefore also changes how it is completed.
TValueKind ValueKind(std::string_view Value) {
    if (Value == "LIST") {
        return TValueKind::Formats;
    }
    if (Value == "LANGS") {
        return TValueKind::Languages;
    }
    if (Value == "DIR") {
        return TValueKind::Folders;
    }
    if (Value == "FILE") {
        return TValueKind::Files;
    }
    return Value.find('|') != std::string_view::npos ? TValueKind::Words : TValueKind::None;
}

// The literal words of a value such as "auto|none" or "N|file": those not in capitals, which
// name a kind of value instead.
std::string ValueWords(std::string_view Value) {
    std::string words;
    // The bound is inclusive so that an empty last word is still visited; the loop ends because
    // the last word sets `start` to one past the size.
    for (std::size_t start = 0; start <= Value.size();) {
        std::size_t end = Value.find('|', start);
        if (end == std::string_view::npos) {
            end = Value.size();
        }
        const std::string_view word = Value.substr(start, end - start);
        // Only the first letter is tested, so "N|file" gives "file" and "auto|none" gives "auto
        // none", ready for compgen -W.
        if (!word.empty() && !(word[0] >= 'A' && word[0] <= 'Z')) {
            words += words.empty() ? "" : " ";
            words += word;
        }
        start = end + 1;
    }
    return words;
}

// The option's spellings as a case pattern: "-l|--languages".
std::string Pattern(const TOption& Option) {
    std::string pattern;
    if (Option.Short != 0) {
        // The braces make a string of two characters; parentheses would read '-' as a count of
        // repeats.
        pattern = std::string{'-', Option.Short};
    }
    if (!Option.Long.empty()) {
        pattern += (pattern.empty() ? "--" : "|--") + std::string(Option.Long);
    }
    return pattern;
}

// A pattern's spellings with their value attached: "-f?*|--format=*".
std::string Attached(const std::string& Pattern) {
    std::string attached;
    for (std::size_t start = 0; start < Pattern.size();) {
        std::size_t end = Pattern.find('|', start);
        end = end == std::string::npos ? Pattern.size() : end;
        const std::string spelling = Pattern.substr(start, end - start);
        // The second character tells the two forms apart. "?*" wants at least one character after
        // a short spelling, so "-f" alone does not match as having its value attached. Each
        // spelling must have two characters or more.
        attached += (attached.empty() ? "" : "|") + spelling + (spelling[1] == '-' ? "=*" : "?*");
        start = end + 1;
    }
    return attached;
}

// The function's parts that no table decides.
constexpr std::string_view kLanguages = R"(
# The languages of the tessdata folder that the command line names, or of the program's own,
# as the program lists them; after a "+" the next language of a list.
_vantor_ocr_render_languages() {
    local program=${COMP_WORDS[0]/#\~/$HOME} tessdata=() i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == --tessdata ]]; then
            local folder=${COMP_WORDS[i + 1]}
            [[ $folder == = ]] && folder=${COMP_WORDS[i + 2]}
            tessdata=(--tessdata "${folder/#\~/$HOME}")
        fi
    done
    local languages
    languages=$(timeout 5 "$program" "${tessdata[@]}" --list-languages 2>/dev/null | tr -d '\r')
    local prefix=
    [[ $cur == *+* ]] && prefix=${cur%+*}+
    COMPREPLY=($(compgen -P "$prefix" -W "$languages" -- "${cur##*+}"))
}
)";

}  // namespace

std::string RenderBashCompletion() {
    // No command line is read here: the request only gives the options' Apply something to refer
    // to while their spellings and values are collected.
    TRenderRequest request;
    const TCommand command = RenderCommand(request);
    std::string formats;
    for (const TRenderFormatRow& format : kRenderFormats) {
        formats += formats.empty() ? "" : " ";
        formats += format.Name;
    }
    std::string spellings;
    std::vector<std::string> valued;  // the patterns of the options that take a value
    std::vector<std::pair<std::string, std::string>> values;  // action, the patterns it serves
    std::string manyFiles;  // the pattern of the option that gives the many-file form
    for (const TOption& option : command.Options) {
        const std::string pattern = Pattern(option);
        // Splits "-l|--languages" again, since compgen wants the spellings separated by spaces
        // where a case pattern wants "|".
        for (std::size_t start = 0; start < pattern.size();) {
            std::size_t end = pattern.find('|', start);
            end = end == std::string::npos ? pattern.size() : end;
            spellings += (spellings.empty() ? "" : " ") + pattern.substr(start, end - start);
            start = end + 1;
        }
        // An option without a value is offered by its spellings, but needs no case of its own: the
        // word after it is an ordinary operand or option.
        if (option.Value.empty()) {
            continue;
        }
        valued.push_back(pattern);
        std::string action;
        switch (ValueKind(option.Value)) {
            case TValueKind::Formats:
                // One option is expected to have a LIST value: a second would replace this
                // pattern, and the script would no longer take the first as a sign of the
                // many-file form.
                manyFiles = pattern;
                // Completion replaces the whole word, so the finished part of the list is cut off
                // for matching and put back by -P: for "txt,pd" the prefix is "txt," and "pd" is
                // matched, which offers "txt,pdf".
                action =
                    "local prefix=\n"
                    "            [[ $cur == *,* ]] && prefix=${cur%,*},\n"
                    "            COMPREPLY=($(compgen -P \"$prefix\" -W \"$formats\" -- "
                    "\"${cur##*,}\"))";
                break;
            case TValueKind::Languages:
                // The function from kLanguages fills COMPREPLY itself; it sees `cur` because
                // bash's locals are visible to the functions called from their scope.
                action = "_vantor_ocr_render_languages";
                break;
            case TValueKind::Folders:
                // The filenames option has readline treat the answers as paths, with a slash after
                // a folder. Where compopt is not available its message is dropped and the names
                // are still offered.
                action =
                    "compopt -o filenames 2>/dev/null\n"
                    "            COMPREPLY=($(compgen -d -- \"$cur\"))";
                break;
            case TValueKind::Files:
                action =
                    "compopt -o filenames 2>/dev/null\n"
                    "            COMPREPLY=($(compgen -f -- \"$cur\"))";
                break;
            case TValueKind::Words:
                action =
                    "COMPREPLY=($(compgen -W \"" + ValueWords(option.Value) + "\" -- \"$cur\"))";
                break;
            case TValueKind::None:
                // The empty action still gets a case, whose return keeps the script from going on
                // to offer files as the value.
                action = ":";  // a number or a setting: nothing to offer
                break;
        }
        // Options with the same action share one case, their patterns joined by "|". A vector
        // searched in order, not a map, keeps the cases in the order of the options' table.
        auto same = std::find_if(values.begin(), values.end(),
                                 [&](const auto& Known) { return Known.first == action; });
        if (same == values.end()) {
            values.emplace_back(action, pattern);
        } else {
            same->second += "|" + pattern;
        }
    }
    std::string valueCase;  // the case of the value being completed
    for (const auto& [action, patterns] : values) {
        // Each case returns, so the operands are counted only when the word before the cursor is
        // not an option waiting for its value.
        valueCase +=
            "        " + patterns + ")\n            " + action + "\n            return ;;\n";
    }
    std::string valuedPattern;
    for (const std::string& pattern : valued) {
        valuedPattern += (valuedPattern.empty() ? "" : "|") + pattern;
    }

    std::string script = "# bash completion for " + std::string(kRenderProgram) +
                         ", written from its tables of options and formats\n";
    script += kLanguages;
    // In the loop, an option followed by "=" leaves the skipping to the "=" case, otherwise it
    // skips its value itself; doing both would lose an operand. The order of the cases matters, as
    // bash takes the first match: the many-file pattern is also among the valued ones and must
    // come before them to set `many`, and its attached spellings must come before "-?*". A lone
    // "-" fails "-?*" and counts as an operand, as does everything after "--". With two operands
    // counted, the word being completed is the third, FORMAT.
    script += R"(
_vantor_ocr_render() {
    local cur=${COMP_WORDS[COMP_CWORD]} option=${COMP_WORDS[COMP_CWORD - 1]}
    local formats=")" +
              formats + R"("
    # bash splits --name=value at the "=": the option is the word before it.
    [[ $option == = ]] && option=${COMP_WORDS[COMP_CWORD - 2]}
    case $option in
)" + valueCase +
              R"(    esac

    # The operands so far, the options' values skipped, and whether the form is the many-file one.
    local i word operands=0 many= ended=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $ended ]]; then
            operands=$((operands + 1))
            continue
        fi
        case $word in
            --) ended=1 ;;
            =) i=$((i + 1)) ;;
            )" +
              manyFiles + R"()
                many=1
                [[ ${COMP_WORDS[i + 1]} == = ]] || i=$((i + 1)) ;;
            )" +
              valuedPattern + R"()
                [[ ${COMP_WORDS[i + 1]} == = ]] || i=$((i + 1)) ;;
            )" +
              Attached(manyFiles) + R"() many=1 ;;
            -?*) ;;
            *) operands=$((operands + 1)) ;;
        esac
    done

    if [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W ")" +
              spellings + R"(" -- "$cur"))
    elif [[ -z $many && $operands -eq 2 ]]; then
        COMPREPLY=($(compgen -W "$formats" -- "$cur"))
    else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F _vantor_ocr_render )" +
              std::string(kRenderProgram) + "\n";
    return script;
}

}  // namespace vantor::tool
