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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text;
    if (!winsim::registry::DecodeRegistryFile(
            std::string_view(reinterpret_cast<const char*>(data), size), text)) {
        return 0;
    }
    std::vector<TextKey> keys;
    std::size_t line = 0;
    const winsim::core::Result whole = winsim::registry::ParseRegistryText(text, true, keys, line);
    if (!winsim::registry::ParseRegistryText(text, false, keys, line)) {
        if (whole) {
            fuzz::Fail("a text read as a whole file does not read as a part");
        }
        return 0;
    }
    if (!whole && whole.cause().empty()) {
        fuzz::Fail("a problem without a message");
    }

    for (const char* lineEnd : {"\r\n", "\n"}) {
        std::string written;
        const winsim::core::Result formatted =
            winsim::registry::FormatRegistryText(keys, lineEnd, written);
        if (!formatted) {
            if (formatted.cause().empty()) {
                fuzz::Fail("the writer refuses without a reason");
            }
            return 0;
        }
        std::vector<TextKey> again;
        const winsim::core::Result read =
            winsim::registry::ParseRegistryText(written, true, again, line);
        if (!read) {
            fuzz::Fail("written text does not read back, line " + std::to_string(line) + ": " +
                       read.cause());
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
