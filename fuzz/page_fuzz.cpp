// libFuzzer's entry point for quorrin-sim's reports reader and page writer: each input is a
// reports file. Whatever it holds, reading it and writing its page must end, within the memory
// and time that its size allows, with every line either drawn or named.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "page_model.h"

namespace {

// Counts what the page would be, without keeping it.
class counting_buffer : public std::streambuf {
public:
    std::size_t written = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        written += static_cast<std::size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        ++written;
        return traits_type::not_eof(c);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream named;
    const sim::page_model m = sim::model_from_reports(in, "fuzz.jsonl", &named);
    // Every line that held something is drawn or skipped, and every skipped one named.
    std::size_t names = 0;
    for (const char c : named.str()) names += c == '\n';
    if (m.tasks.size() + m.skipped_count != m.lines_read || names != m.skipped_count) std::abort();
    if (m.tasks.empty()) return 0;
    counting_buffer page_bytes;
    std::ostream page(&page_bytes);
    sim::write_page(page, m);
    // The page stays within a bounded multiple of its input, beside its fixed script and style.
    if (page_bytes.written > 64 * 1024 + 256 * size) std::abort();
    return 0;
}
