// The registry's text form: no input crashes the reader, a text it reads writes out (where
// the format can hold it) as a text that reads back to the same keys, and what the writer
// writes is a complete file.
//
// Input: the bytes of a registry file (UTF-8, or UTF-16LE with its byte-order mark).

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "text_key_comparison.h"

using winsim::registry::TextKey;
using winsim::registry::TextProblem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text;
    if (!winsim::registry::DecodeRegistryFile(
            std::string_view(reinterpret_cast<const char*>(data), size), text)) {
        return 0;
    }
    std::vector<TextKey> keys;
    TextProblem problem;
    const bool whole = winsim::registry::ParseRegistryText(text, true, keys, problem);
    if (!winsim::registry::ParseRegistryText(text, false, keys, problem)) {
        if (whole) {
            fuzz::Fail("a text read as a whole file does not read as a part");
        }
        return 0;
    }
    if (problem.line != 0 && problem.message.empty()) {
        fuzz::Fail("a problem without a message");
    }

    for (const char* lineEnd : {"\r\n", "\n"}) {
        std::string written;
        std::string why;
        if (!winsim::registry::FormatRegistryText(keys, lineEnd, written, why)) {
            if (why.empty()) {
                fuzz::Fail("the writer refuses without a reason");
            }
            return 0;
        }
        std::vector<TextKey> again;
        if (!winsim::registry::ParseRegistryText(written, true, again, problem)) {
            fuzz::Fail("written text does not read back, line " + std::to_string(problem.line) +
                       ": " + problem.message);
        }
        const std::string difference = fuzz::DifferenceOf(keys, again);
        if (!difference.empty()) {
            fuzz::Fail("written text reads back otherwise: " + difference);
        }
        // The export's UTF-16 file gives back the same text.
        std::string decoded;
        if (!winsim::registry::DecodeRegistryFile(winsim::registry::EncodeUtf16LeFile(written),
                                                  decoded) ||
            decoded != written) {
            fuzz::Fail("the UTF-16 file does not decode to the text written");
        }
    }
    return 0;
}
