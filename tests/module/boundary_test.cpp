// What the built file shows a host: its exports, its imports and its resources.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "module_loader.h"
#include "quorrin/version.h"

namespace {

#ifdef _WIN32
// A minimal reader of a PE image on disk: enough to list exports, imports and one string table.
class pe_file {
public:
    explicit pe_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (m_bytes.size() < 0x40) return;
        const std::uint32_t pe = u32(0x3C);
        m_machine = u16(pe + 4);
        m_sections = u16(pe + 6);
        m_characteristics = u16(pe + 22);
        const std::uint32_t optional = pe + 24;
        m_section_table = optional + u16(pe + 20);
        // PE32+ (64-bit) has wider fields before the data directories and 8-byte import thunks.
        m_pe32plus = u16(optional) == 0x20B;
        const std::uint32_t directories = optional + (m_pe32plus ? 112 : 96);
        m_export_rva = u32(directories);
        m_resource_rva = u32(directories + 16);
        m_tls_rva = u32(directories + 72);
    }
    std::uint16_t machine() const { return m_machine; }
    bool is_dll() const { return (m_characteristics & 0x2000) != 0; }
    bool has_tls_directory() const { return m_tls_rva != 0; }

    // (ordinal, name) of every named export.
    std::map<std::uint32_t, std::string> exports() const {
        std::map<std::uint32_t, std::string> out;
        const std::uint32_t dir = offset(m_export_rva);
        const std::uint32_t base = u32(dir + 16), names = u32(dir + 24);
        const std::uint32_t name_table = offset(u32(dir + 32)), ordinal_table = offset(u32(dir + 36));
        for (std::uint32_t i = 0; i < names; ++i) {
            out[base + u16(ordinal_table + 2 * i)] = text(offset(u32(name_table + 4 * i)));
        }
        return out;
    }
    // The bytes of a resource by numeric type, id and language (empty when there is none).
    std::string resource(std::uint32_t type, std::uint32_t id, std::uint32_t language) const {
        const std::uint32_t entry = resource_entry(type, id, language);
        if (!entry || offset(u32(entry)) + u32(entry + 4) > m_bytes.size()) return {};
        return std::string(&m_bytes[offset(u32(entry))], u32(entry + 4));
    }
    // The string block (16 strings) of a type-6 resource with the given block id and language.
    std::vector<std::u16string> string_block(std::uint32_t block, std::uint32_t language) const {
        const std::uint32_t data_entry = resource_entry(6, block, language);
        std::vector<std::u16string> strings;
        if (!data_entry) return strings;
        std::uint32_t p = offset(u32(data_entry));
        for (int i = 0; i < 16; ++i) {
            const std::uint16_t length = u16(p);
            std::u16string s;
            for (std::uint16_t c = 0; c < length; ++c) s += static_cast<char16_t>(u16(p + 2 + 2 * c));
            strings.push_back(s);
            p += 2 + 2 * length;
        }
        return strings;
    }

private:
    std::uint32_t resource_entry(std::uint32_t type, std::uint32_t id, std::uint32_t language) const {
        const std::uint32_t root = offset(m_resource_rva);
        const std::uint32_t type_dir = child(root, root, type);
        const std::uint32_t name_dir = type_dir ? child(root, type_dir, id) : 0;
        return name_dir ? child(root, name_dir, language) : 0;
    }
    std::uint32_t child(std::uint32_t root, std::uint32_t dir, std::uint32_t id) const {
        const std::uint32_t count = u16(dir + 12) + u16(dir + 14);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t e = dir + 16 + 8 * i;
            if (u32(e) != id) continue;
            const std::uint32_t target = u32(e + 4);
            return root + (target & 0x7FFFFFFF);
        }
        return 0;
    }
    std::uint32_t offset(std::uint32_t rva) const {
        for (std::uint32_t i = 0; i < m_sections; ++i) {
            const std::uint32_t s = m_section_table + 40 * i;
            const std::uint32_t va = u32(s + 12), size = u32(s + 8), raw = u32(s + 20);
            if (rva >= va && rva < va + size) return rva - va + raw;
        }
        return 0;
    }
    std::uint32_t u32(std::uint32_t at) const {
        std::uint32_t v = 0;
        if (at + 4 <= m_bytes.size()) std::memcpy(&v, &m_bytes[at], 4);
        return v;
    }
    std::uint16_t u16(std::uint32_t at) const {
        std::uint16_t v = 0;
        if (at + 2 <= m_bytes.size()) std::memcpy(&v, &m_bytes[at], 2);
        return v;
    }
    std::string text(std::uint32_t at) const {
        std::string s;
        while (at < m_bytes.size() && m_bytes[at]) s += m_bytes[at++];
        return s;
    }

    std::vector<char> m_bytes;
    bool m_pe32plus = false;
    std::uint16_t m_machine = 0, m_sections = 0, m_characteristics = 0;
    std::uint32_t m_section_table = 0, m_export_rva = 0, m_resource_rva = 0, m_tls_rva = 0;
};

TEST(ModuleFile, IsADllOfTheHostsWidthWithExactlyTheFiveExportsInOrder) {
    const pe_file dll(refhost::plugin_module::default_path());
#ifdef _WIN64
    EXPECT_EQ(0x8664, dll.machine());  // x86-64
#else
    EXPECT_EQ(0x14C, dll.machine());  // i386
#endif
    EXPECT_TRUE(dll.is_dll());
    EXPECT_EQ((std::map<std::uint32_t, std::string>{{1, "DllCanUnloadNow"},
                                                    {2, "DllGetClassObject"},
                                                    {3, "DllRegisterServer"},
                                                    {4, "DllUnregisterServer"},
                                                    {5, "_msize"}}),
              dll.exports());
}

// What the DLL imports is checked against docs/module-boundary.md by the pe_audit test.

// Windows refuses DisableThreadLibraryCalls for a DLL with static TLS, which every mingw-w64 DLL
// carries: thread notifications stay on (DllMain returns at once for them).
TEST(ModuleFile, CarriesTheRuntimesStaticTlsDirectory) {
    EXPECT_TRUE(pe_file(refhost::plugin_module::default_path()).has_tls_directory());
}

TEST(ModuleFile, StringTableInSimplifiedChinese) {
    const pe_file dll(refhost::plugin_module::default_path());
    const std::vector<std::u16string> block = dll.string_block(100 / 16 + 1, 2052);  // ids 96 to 111
    ASSERT_EQ(16u, block.size());
    EXPECT_TRUE(block[100 % 16] == u"quorrin");
    EXPECT_TRUE(block[102 % 16] == u"DownloadLibPlugin Class");
    EXPECT_TRUE(block[101 % 16].empty());
}

// The module and the pool both name their file and the release in their version resource.
TEST(ModuleFile, ModuleAndPoolCarryTheReleasesVersion) {
    const std::string module = refhost::plugin_module::default_path();
    const std::string folder = module.substr(0, module.find_last_of("/\\") + 1);
    for (const std::string name : {"quorrin.dll", "zq.dll"}) {
        const std::string block = pe_file(folder + name).resource(16, 1, 2052);  // VS_VERSION_INFO
        std::u16string text(block.size() / 2, u'\0');
        std::memcpy(&text[0], block.data(), text.size() * 2);
        const auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
        EXPECT_NE(std::u16string::npos, text.find(wide(name) + u'\0')) << name;
        EXPECT_NE(std::u16string::npos, text.find(wide(QUORRIN_VERSION_QUAD) + u'\0')) << name;
    }
}
#else
TEST(ModuleFile, ExportsTheEntryPointsAndHidesEverythingElse) {
    const refhost::plugin_module module(refhost::plugin_module::default_path());
    ASSERT_TRUE(module.loaded()) << module.error();
    EXPECT_EQ("", module.error());
    // The module's own C++ (its operator new among it) binds inside it and is not visible.
    for (const char* hidden : {"_ZN7quorrin8CQuorrinC1Ev", "_ZN7quorrin8CQuorrinC2Ev", "_ZN7quorrin12decimal_textB5cxx11Ei",
                               "_ZN7quorrin18CDownloadLibPluginC1Ev", "_ZN7quorrin16module_lock_countEv"}) {
        EXPECT_EQ(nullptr, module.symbol(hidden)) << hidden;
    }
}
#endif

}  // namespace
