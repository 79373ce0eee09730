// SPDX-License-Identifier: Apache-2.0
#include "pdf/bounded_stream.h"

#include <qpdf/Pipeline.hh>

#include <stdexcept>

#include "pdf/pdf_errors.h"

namespace vantor::pdf {

namespace {

// The end of the decoding chain: keeps the output and stops the chain past the bound.
class TBoundedSink final : public Pipeline {
  public:
    TBoundedSink(std::string& Out, std::size_t Limit)
        : Pipeline("bounded sink", nullptr), FOut(Out), FLimit(Limit) {}

    void write(unsigned char const* Data, size_t Size) override {
        // FOut never grows past FLimit, so the subtraction cannot wrap, as adding Size to the
        // length could. With a limit of 10 and 8 bytes kept, a write of 2 passes and one of 3
        // raises with nothing of it stored.
        if (Size > FLimit - FOut.size()) {
            FOver = true;
            throw std::length_error("stream data past its bound");
        }
        FOut.append(reinterpret_cast<const char*>(Data), Size);
    }
    void finish() override {}
    bool Over() const noexcept { return FOver; }

  private:
    std::string& FOut;
    std::size_t FLimit;
    bool FOver = false;
};

}  // namespace

TBoundedData DecodeBounded(QPDFObjectHandle Stream, std::size_t Limit, const std::string& Refusal) {
    TBoundedData result;
    TBoundedSink sink(result.Data, Limit);
    bool attempted = false;
    bool complete = false;
    try {
        complete = Stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception&) {
        // An exception that did not come from the bound is the library's own and goes on to the
        // caller unchanged.
        if (!sink.Over()) {
            throw;
        }
    }
    // Tested after the handler, so an overrun is refused whether the library let the exception
    // through or returned normally.
    if (sink.Over()) {
        throw EPdfError(Refusal);
    }
    result.Complete = complete;
    return result;
}

}  // namespace vantor::pdf
