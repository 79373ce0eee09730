// SPDX-License-Identifier: Apache-2.0
// Small PDF files for the PDF layer's tests: a writer of hand-made objects with a correct
// cross-reference table, one-page documents around an image or a content stream, Flate
// compression, files made from the repository's scanned pages with img2pdf, the raw image
// streams of a file, and the checks every PDF/A output must pass, read with qpdf. (C++17: its
// source includes qpdf's headers, which build as C++17 under clang.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vantor::test {

// Objects numbered from 1 in the order added; Write lays them out with their offsets.
class TPdfBuilder {
  public:
    // Reserves a number for an object given later with Set.
    int Reserve();
    void Set(int Number, std::string Body);
    // A dictionary, array or other direct body.
    int Add(std::string Body);
    // A stream: `Dictionary` is the text between << and >> without /Length.
    int AddStream(const std::string& Dictionary, const std::string& Data);
    std::string Write(int Root, const std::string& TrailerEntries = "") const;

  private:
    std::vector<std::string> FBodies;
};

// `Data` compressed with Flate (zlib), as a /FlateDecode stream holds it.
std::string Deflate(const std::string& Data);

// A one-page PDF: the page box [0 0 Width Height] plus `PageEntries`, one content stream,
// and `Resources` (the text of a dictionary).
std::string OnePage(const std::string& Content, const std::string& Resources, double Width = 72,
                    double Height = 72, const std::string& PageEntries = "");

// A one-page PDF showing an image XObject /Im0 with `ImageDictionary` (without /Length) and
// `Data`, drawn by `Content` (by default over the whole 72 x 72 point page).
std::string ImagePage(const std::string& ImageDictionary, const std::string& Data,
                      const std::string& Content = "q 72 0 0 72 0 0 cm /Im0 Do Q",
                      double Width = 72, double Height = 72, const std::string& PageEntries = "");

// `Pdf` encrypted with AES-256 (as qpdf --encrypt User Owner 256 does it), every permission
// granted.
std::string Encrypted(const std::string& Pdf, const std::string& User, const std::string& Owner);

// `Size` spaces compressed with Flate, made without holding them all at once.
std::string DeflatedSpaces(std::size_t Size);

// Each image XObject's raw stream bytes in `File`, by page and name ("1 /Im0").
std::map<std::string, std::string> RawImages(const std::filesystem::path& File);

// Each XObject's /Filter in `File` as qpdf prints it ("/FlateDecode"; "null" for a stream
// stored as it is), by page and name ("1 /Im0").
std::map<std::string, std::string> XObjectFilters(const std::filesystem::path& File);

// How `File` stores its text layers' fonts and its other objects, read with qpdf.
struct TStoredLayout {
    struct TFont {
        int Object = 0;       // the font's object number
        std::string Program;  // its embedded program as stored (a Type0 font's descendant's)
    };
    // By page (from 1), the fonts that page's /VantorText form names, by name.
    std::map<int, std::map<std::string, TFont>> LayerFonts;
    std::size_t FontPrograms = 0;   // the file's /FontFile, /FontFile2 and /FontFile3 streams
    std::size_t PackedObjects = 0;  // the objects stored in object streams
    std::string Version;            // as the header says it ("1.5")
};
TStoredLayout StoredLayout(const std::filesystem::path& File);

// img2pdf's PDF of the images `Images`, one page each, into `Output`; false with the
// program's message in `Error` when it fails.
bool MakeImagePdf(const std::vector<std::string>& Images, const std::filesystem::path& Output,
                  std::string& Error);

// What ExpectPdfA read: the information dictionary's texts by key ("/Title", as UTF-8) and
// the XMP packet.
struct TArchivalFile {
    std::map<std::string, std::string> Info;
    std::string Xmp;
};

// Checks in `File`'s structure what every PDF/A output promises: the header says 1.7, no
// encryption, a document ID, one GTS_PDFA1 output intent carrying `Profile`, uncompressed
// XMP metadata that says part 2, conformance B and agrees with the information dictionary
// (dates as the same instant and offset, title, producer, creator), every font embedded, no
// LZW stream, every annotation with only its normal appearance and all but pop-ups printed, no
// additional actions, and qpdf --check clean.
TArchivalFile ExpectPdfA(const std::filesystem::path& File,
                         const std::vector<std::uint8_t>& Profile);

}  // namespace vantor::test
