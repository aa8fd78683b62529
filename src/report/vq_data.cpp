/*
 * Wraps one host data object as the holder of a single reference, with typed put and get by string
 * key. An empty vq_data asks the kept provider to create a fresh object. A vq_data built from a
 * host object adopts that object when its first method lies in the sibling module's file, and
 * otherwise copies it into a fresh one. Each accessor does nothing, or returns its fallback, when
 * no object exists, so without a provider a report is built and goes nowhere. first_method_of and
 * module_file_of also answer implementing_module_file.
 */
#include "report/vq_data.h"

#include <cstring>
#include <utility>

#include "config/CStringSetter.h"
#include "platform/module_info.h"
#include "support/diagnostics.h"
#include "support/host_services.h"
#include "support/text.h"

namespace quorrin {

namespace {

// The object's first method, or nullptr when the object, its method table or that method is
// not readable.
const void* first_method_of(const void* obj) {
    // Three readability checks: the object, the method table its first pointer names, and that
    // table's first entry; memcpy reads each pointer without a type-punning cast.
    if (!platform::is_readable_code(obj)) return nullptr;
    const void* table = nullptr;
    std::memcpy(&table, obj, sizeof table);
    if (!platform::is_readable_code(table)) return nullptr;
    const void* first_method = nullptr;
    std::memcpy(&first_method, table, sizeof first_method);
    return platform::is_readable_code(first_method) ? first_method : nullptr;
}

// Null code gives an empty name without asking the platform.
byte_string module_file_of(const void* code) {
    if (!code) return {};
    char buffer[platform::kModulePathCapacity];
    // module_path_into returns the length it wrote, which bounds the view.
    const std::string_view path(buffer, platform::module_path_into(code, buffer, sizeof buffer));
    const std::size_t separator = path.rfind(platform::kPathSeparator);
    // Only the part after the last separator is kept, so "dir/x.dll" gives "x.dll"; a path with no
    // separator at all gives an empty name, not the whole path.
    return separator == std::string_view::npos ? byte_string() : byte_string(path.substr(separator + 1));
}

}  // namespace

byte_string implementing_module_file(const void* obj) { return module_file_of(first_method_of(obj)); }

vq_data::vq_data() { create_empty(); }

vq_data::vq_data(IHostData* source) {
    // A null source makes no object, so every accessor then takes its empty branch.
    if (!source) return;
    const void* first_method = first_method_of(source);
    if (module_file_of(first_method) == platform::kSiblingModuleFile) {
        // The adopted object is shared, not copied: the AddRef balances the destructor's Release,
        // and any put through this wrapper changes the host's own object.
        source->AddRef();
        data = source;
        return;
    }
    create_empty();
    // An object that cannot even be read is not called: the copy stays empty.
    QUORRIN_HOST_CALL("IHostData::CopyTo");
    if (data && first_method) source->CopyTo(data);
}

vq_data::~vq_data() {
    // Cleared before Release, so nothing reaches the object through this wrapper once its
    // reference is given up.
    if (IHostData* p = std::exchange(data, nullptr)) QUORRIN_HOST_CALLED("IHostData::Release", p->Release());
}

void vq_data::create_empty() {
    IHostServiceProvider* provider = GetHostServiceProvider();
    // Without a kept provider no object is made and the wrapper stays empty.
    if (!provider) return;
    QUORRIN_HOST_CALL("IHostServiceProvider::CreateObject");
    provider->CreateObject(&CLSID_HostData, &IID_IHostData, reinterpret_cast<void**>(&data));
}

void vq_data::set_name(std::string_view name) {
    if (data) QUORRIN_HOST_CALLED("IHostData::PutName", data->PutName(host_length(name), host_chars(name)));
}

void vq_data::set_int64(std::string_view key, std::int64_t value) {
    if (data) QUORRIN_HOST_CALLED("IHostData::PutInt64", data->PutInt64(host_length(key), host_chars(key), value));
}

std::int64_t vq_data::get_int64(std::string_view key, std::int64_t fallback) const {
    if (!data) return fallback;
    // Starts at the fallback, but a failed call returns the fallback even if the host wrote into
    // value.
    std::int64_t value = fallback;
    const HRESULT hr = QUORRIN_HOST_CALLED("IHostData::GetInt64", data->GetInt64(host_length(key), host_chars(key), &value));
    return SUCCEEDED(hr) ? value : fallback;
}

void vq_data::set_string(std::string_view key, std::string_view value) {
    if (data) {
        QUORRIN_HOST_CALLED("IHostData::PutString",
                            data->PutString(host_length(key), host_chars(key), host_length(value), host_chars(value)));
    }
}

byte_string vq_data::get_string(std::string_view key, std::string_view fallback) const {
    if (!data) return byte_string(fallback);
    // Seeded with the fallback, so a successful call that never calls SetString still returns it.
    byte_string value(fallback);
    CStringSetter setter(&value);
    const HRESULT hr = QUORRIN_HOST_CALLED("IHostData::GetString", data->GetString(host_length(key), host_chars(key), &setter));
    return SUCCEEDED(hr) ? value : byte_string(fallback);
}

void vq_data::set_data(std::string_view key, const vq_data& child) {
    // child.data may be null, for a child that got no object; it is passed on as it is.
    if (data) QUORRIN_HOST_CALLED("IHostData::PutData", data->PutData(host_length(key), host_chars(key), child.data));
}

}  // namespace quorrin
