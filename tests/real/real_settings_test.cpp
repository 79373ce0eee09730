// SPDX-License-Identifier: Apache-2.0
// Initialize's settings against the installed Tesseract: variables read only while the
// languages load and a user words file reach it, and what it would skip or ignore raises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/real/real_support.h"
#include "vantor/ocr/engine.h"
#include "vantor/ocr/settings.h"

namespace vantor::test {
namespace {

using ocr::TOcrSettings;
using ocr::TOcrWord;

TOcrSettings Settings() {
    TOcrSettings settings;
    settings.DataPath = RuntimeTessdata();
    settings.Languages = "deu+eng";
    settings.Mode = ocr::TTessEngineMode::temLSTM;
    return settings;
}

std::vector<TOcrWord> PhototestWords(ocr::IOcrEngine& Engine) {
    return Engine.RecognizeFile(PagePath("phototest"), ocr::TOcrOptions{}, 300).Words;
}

// Whether the page's words of that text were all found in the dictionary; false for none.
bool FromDictionary(const std::vector<TOcrWord>& Words, const std::string& Text) {
    bool found = false;
    for (const TOcrWord& word : Words) {
        if (word.Text == Text) {
            if (!word.IsFromDictionary) {
                return false;
            }
            found = true;
        }
    }
    return found;
}

std::vector<std::string> Texts(const std::vector<TOcrWord>& Words) {
    std::vector<std::string> texts;
    for (const TOcrWord& word : Words) {
        texts.push_back(word.Text);
    }
    return texts;
}

// "alltypes" and "ocr" of the test page are no dictionary's words; listed in a user words
// file, they are, and the page reads the same.
TEST(RealSettings, UserWordsAndInitialisationVariablesReachTesseract) {
    const TTempFolder temp("vantor-real-settings");
    const std::string words = temp.File("words.txt");
    WriteFile(words, "alltypes\nocr\n");
    ocr::TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    engine.Initialize(Settings());
    const std::vector<TOcrWord> plain = PhototestWords(engine);
    ASSERT_FALSE(FromDictionary(plain, "alltypes"));
    ASSERT_FALSE(FromDictionary(plain, "ocr"));

    TOcrSettings settings = Settings();
    settings.UserWords = words;
    settings.InitVariables = {{"load_system_dawg", "0"}, {"load_bigram_dawg", "0"}};
    engine.Initialize(settings);
    EXPECT_EQ(engine.LoadedLanguages(), (std::vector<std::string>{"deu", "eng"}));
    const std::vector<TOcrWord> listed = PhototestWords(engine);
    EXPECT_TRUE(FromDictionary(listed, "alltypes"));
    EXPECT_TRUE(FromDictionary(listed, "ocr"));
    EXPECT_FALSE(FromDictionary(listed, "lazy")) << "only the listed words were added";
    EXPECT_EQ(Texts(listed), Texts(plain));
}

// Tesseract warns about a variable it does not know and initialises without it; it takes
// load_system_dawg only at initialisation, and user_words_file only before the dictionaries
// load. The engine raises for all three.
TEST(RealSettings, WhatTesseractWouldSkipOrIgnoreRaises) {
    ocr::TTesseractEngine engine(RuntimeTesseract(), RuntimeLeptonica());
    TOcrSettings settings = Settings();
    settings.InitVariables = {{"load_system_dawg", "0"}, {"no_such_variable", "1"}};
    ExpectThrowMessage<ocr::ETesseractError>(
        [&] { engine.Initialize(settings); },
        "Tesseract initialization failed. Unknown variable no_such_variable");
    EXPECT_FALSE(engine.Initialized());

    engine.Initialize(Settings());
    for (const char* name : {"load_system_dawg", "user_words_file"}) {
        ExpectThrowMessage<ocr::ETesseractError>(
            [&] { engine.SetVariable(name, "0"); },
            std::string("The variable ") + name +
                " is read only at initialisation; pass it in the settings of Initialize");
    }
    engine.SetVariable("preserve_interword_spaces", "1");
}

}  // namespace
}  // namespace vantor::test
