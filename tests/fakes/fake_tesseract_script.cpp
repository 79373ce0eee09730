// SPDX-License-Identifier: Apache-2.0
// The fake Tesseract's script files (the format is described at FakeTesseractApplyScript in
// fake_control.h): read, checked line by line, and applied to a control block only when the
// whole file is valid, so that a test never runs on half a script.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/fakes/fake_control.h"
#include "tests/fakes/fake_frame.h"
#include "tests/fakes/fake_tesseract_internal.h"

namespace vantor::fakes {
namespace {

// Why a line cannot be applied.
struct TLineError {
    // The reason alone; ApplyScript puts the path and line number in front, as in "run.txt:3:
    // unknown setting 'x'".
    std::string What;
};

std::string Quoted(std::string_view Text) {
    return "'" + std::string(Text) + "'";
}

// The text up to the next single space, which is dropped with it; the rest when there is none.
std::string_view TakeToken(std::string_view& Rest) {
    // Without a space, find gives npos and substr(0, npos) takes all that is left. Each space ends
    // one token, so "a  b" yields "a", an empty token and then "b". The tokens are views into the
    // caller's line and must not outlive it.
    const std::size_t space = Rest.find(' ');
    const std::string_view token = Rest.substr(0, space);
    Rest = space == std::string_view::npos ? std::string_view() : Rest.substr(space + 1);
    return token;
}

// The next token, which must be there.
std::string_view RequireToken(std::string_view& Rest, const char* What) {
    // Only an exhausted line counts as missing here. An empty token between two spaces passes and
    // is left to the caller's own check, such as the one in Number.
    if (Rest.empty()) {
        throw TLineError{std::string("missing ") + What};
    }
    return TakeToken(Rest);
}

template <class T>
T Number(std::string_view Token, const char* What) {
    T value{};
    // from_chars ignores the locale and skips no leading blanks or plus sign. It stops at the
    // first character that does not fit, so comparing `end` with the token's end is what refuses
    // "12x"; a value out of range for T sets `error`.
    const auto [end, error] = std::from_chars(Token.data(), Token.data() + Token.size(), value);
    if (error != std::errc{} || end != Token.data() + Token.size() || Token.empty()) {
        throw TLineError{std::string("expected a number for ") + What + ", got " + Quoted(Token)};
    }
    return value;
}

bool Flag(std::string_view Token, const char* What) {
    if (Token != "0" && Token != "1") {
        throw TLineError{std::string("expected 0 or 1 for ") + What + ", got " + Quoted(Token)};
    }
    return Token == "1";
}

// Resolves \\, \r, \n and \t.
std::string Unescape(std::string_view Text) {
    std::string result;
    result.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\\') {
            result += Text[i];
            continue;
        }
        // Steps onto the character after the backslash, and the loop's own increment then passes
        // it: the four characters a\nb become three bytes. A backslash with nothing after it is
        // refused here, before Text[i] could read past the end.
        if (++i == Text.size()) {
            throw TLineError{"a text ends in a lone backslash"};
        }
        switch (Text[i]) {
            case '\\':
                result += '\\';
                break;
            case 'r':
                result += '\r';
                break;
            case 'n':
                result += '\n';
                break;
            case 't':
                result += '\t';
                break;
            default:
                throw TLineError{std::string("unknown escape \\") + Text[i]};
        }
    }
    return result;
}

// Copies an unescaped text into a control-block buffer; a text that does not fit is an error,
// never cut.
template <std::size_t N>
void SetText(char (&Buffer)[N], std::string_view Escaped, const char* What) {
    const std::string text = Unescape(Escaped);
    // The size is taken after unescaping, so an escape counts as one byte. N - 1 bytes is the most
    // that fits, since the terminating zero needs the last one. A zero byte inside the text is
    // refused as well, because c_str() hands it on as a C string that would end there.
    if (text.size() >= N || text.find('\0') != std::string::npos) {
        throw TLineError{std::string(What) + " longer than " + std::to_string(N - 1) + " bytes"};
    }
    CopyText(Buffer, text.c_str());
}

void ApplyWord(FakeTesseract& Control, std::string_view Rest) {
    // Words are appended to those the control block already holds, so the limit covers both. The
    // check comes first because word_count is the index written at the end.
    if (Control.word_count < 0 || Control.word_count >= FAKE_MAX_WORDS) {
        throw TLineError{"more than " + std::to_string(FAKE_MAX_WORDS) + " words"};
    }
    FakeWord word{};
    // A braced list is evaluated from left to right, which is what ties each token to its edge;
    // function arguments would give no such guarantee.
    const std::string_view box[] = {
        RequireToken(Rest, "the left edge"), RequireToken(Rest, "the top edge"),
        RequireToken(Rest, "the right edge"), RequireToken(Rest, "the bottom edge")};
    // A word has no box only when all four edges are dashes. A mixture such as "- 0 10 10" goes to
    // Number, which refuses the dash.
    if (box[0] == "-" && box[1] == "-" && box[2] == "-" && box[3] == "-") {
        word.has_box = false;
    } else {
        word.has_box = true;
        word.left = Number<int>(box[0], "the left edge");
        word.top = Number<int>(box[1], "the top edge");
        word.right = Number<int>(box[2], "the right edge");
        word.bottom = Number<int>(box[3], "the bottom edge");
    }
    word.confidence = Number<float>(RequireToken(Rest, "the confidence"), "the confidence");
    const std::string_view pointSize = RequireToken(Rest, "the point size");
    if (pointSize != "-") {
        word.has_point_size = true;
        word.point_size = Number<int>(pointSize, "the point size");
    }
    const std::string_view begins = RequireToken(Rest, "the beginnings");
    // The letters may come in any order and combination: "BPL" starts a block, a paragraph and a
    // line at once. A dash means none only when it stands alone; "B-" is an unknown beginning.
    if (begins != "-") {
        for (const char letter : begins) {
            switch (letter) {
                case 'B':
                    word.begins_block = true;
                    break;
                case 'P':
                    word.begins_paragraph = true;
                    break;
                case 'L':
                    word.begins_line = true;
                    break;
                case 'D':
                    word.in_dictionary = true;
                    break;
                default:
                    throw TLineError{"unknown beginnings " + Quoted(begins)};
            }
        }
    }
    // What remains of the line is the text, so it may hold spaces and may be empty.
    SetText(word.text, Rest, "the word's text");
    // Stored and counted only once every field has been accepted.
    Control.words[Control.word_count++] = word;
}

void ApplyLine(FakeTesseract& Control, std::string_view Line) {
    std::string_view value = Line;
    const std::string_view key = TakeToken(value);
    // The helpers take a C string for their messages, and `key` is a view with no terminating
    // zero, so the name needs its own copy.
    const std::string name(key);
    // The whole rest of the line is the value, so a trailing space or a second token is an error.
    // A setting given twice keeps the later value.
    const auto integer = [&](int& Field) { Field = Number<int>(value, name.c_str()); };
    const auto flag = [&](bool& Field) { Field = Flag(value, name.c_str()); };
    if (key == "create_returns_null") {
        flag(Control.create_returns_null);
    } else if (key == "init_result") {
        integer(Control.init_result);
    } else if (key == "reject_variable") {
        SetText(Control.reject_variable, value, "reject_variable");
    } else if (key == "recognize_result") {
        integer(Control.recognize_result);
    } else if (key == "recognize_sleep_ms") {
        integer(Control.recognize_sleep_ms);
    } else if (key == "cancel_polls") {
        integer(Control.cancel_polls);
    } else if (key == "cancel_result") {
        integer(Control.cancel_result);
    } else if (key == "deadline_result") {
        integer(Control.deadline_result);
    } else if (key == "monitor_create_returns_null") {
        flag(Control.monitor_create_returns_null);
    } else if (key == "page_text_null") {
        flag(Control.page_text_null);
    } else if (key == "page_text") {
        SetText(Control.page_text, value, "page_text");
    } else if (key == "mean_confidence") {
        integer(Control.mean_confidence);
    } else if (key == "iterator_returns_null") {
        flag(Control.iterator_returns_null);
    } else if (key == "image_copy_fails") {
        flag(Control.image_copy_fails);
    } else if (key == "word_repeat") {
        integer(Control.word_repeat);
    } else if (key == "stderr_noise") {
        flag(Control.frame.stderr_noise);
    } else if (key == "log_file") {
        SetText(Control.frame.log_file, value, "log_file");
    } else if (key == "loaded_languages") {
        SetText(Control.loaded_languages, value, "loaded_languages");
        // Records that the script gave the list, which an empty text could not show by itself.
        Control.script_loaded_languages = true;
    } else if (key == "hang_ms") {
        integer(Control.hang_ms);
    } else if (key == "allocate_mb") {
        integer(Control.allocate_mb);
    } else if (key == "fault_signal") {
        integer(Control.fault_signal);
    } else if (key == "fault_exit") {
        integer(Control.fault_exit);
    } else if (key == "init_hang_ms") {
        integer(Control.init_hang_ms);
    } else if (key == "render_fails") {
        flag(Control.render_fails);
    } else if (key == "render_end_lost") {
        flag(Control.render_end_lost);
    } else if (key == "render_page_bytes") {
        integer(Control.render_page_bytes);
    } else if (key == "fault_width") {
        integer(Control.fault_width);
    } else if (key == "log_environment") {
        SetText(Control.log_environment, value, "log_environment");
    } else if (key == "begin_fault_format") {
        SetText(Control.begin_fault_format, value, "begin_fault_format");
    } else if (key == "fault_message") {
        SetText(Control.fault_message, value, "fault_message");
    } else if (key == "word") {
        ApplyWord(Control, value);
    } else if (key == "layout") {
        // A layout line amends the latest word, so it has to follow the word it describes.
        if (Control.word_count <= 0) {
            throw TLineError{"layout before the first word"};
        }
        FakeWord& word = Control.words[Control.word_count - 1];
        // A field left out reaches Number or Flag as an empty token and is refused there. The last
        // field takes all that remains, so "layout 1 0 0 15 9" fails on "15 9".
        word.block_type = Number<int>(TakeToken(value), "the block type");
        word.justification = Number<int>(TakeToken(value), "the justification");
        word.list_item = Flag(TakeToken(value), "the list item flag");
        word.first_line_indent = Number<int>(value, "the indent");
    } else {
        throw TLineError{"unknown setting " + Quoted(key)};
    }
}

}  // namespace

bool ApplyScript(const std::string& Path, FakeTesseract& Control, std::string& Error) {
    // Binary mode keeps line ends as they are in the file on every platform; the loop drops the
    // carriage return itself.
    std::ifstream file(Path, std::ios::binary);
    if (!file) {
        Error = Path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::stringstream content;
    // An empty file inserts nothing and leaves `content` in a failed state, so the loop reads no
    // line and the call succeeds without a change.
    content << file.rdbuf();
    // Applied to a copy first: a bad line leaves the control block as it was.
    const auto result = std::make_unique<FakeTesseract>(Control);
    std::string line;
    // Skipped lines are counted too, so the number in an error matches the line in the file.
    for (int number = 1; std::getline(content, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Tested after the carriage return is gone, so a blank line ending in CR LF is skipped as
        // well. A comment needs its # in the first column: with a space before it the key is empty
        // and the line is refused.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        try {
            ApplyLine(*result, line);
        } catch (const TLineError& error) {
            // The first bad line ends the reading, and the copy is dropped with all that earlier
            // lines had set in it.
            Error = Path + ":" + std::to_string(number) + ": " + error.What;
            return false;
        }
    }
    // Reached only when every line was accepted. `Error` is not touched on success, so callers go
    // by the result.
    Control = *result;
    return true;
}

}  // namespace vantor::fakes
