// Tests of the built module, loaded by path through its exports and driven by the reference host.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "module_loader.h"
#include "quorrin/host_services.h"
#include "reference_host.h"
#include "support/com_ptr.h"
#include "zq.h"

class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = new refhost::plugin_module(module_path()); }
    static void TearDownTestSuite() {
        delete module;
        module = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(module->loaded()) << module->error();
        ASSERT_EQ("", module->error());
        zq_fail(-1, 0);
        host = std::make_unique<refhost::reference_host>();
        host->log.enabled = false;
        host->log.on_violation = [](const std::string& what) { ADD_FAILURE() << what; };
        refhost::ledger::instance().clear_errors();
        if (checked()) {
            std::ofstream(kLogFile, std::ios::trunc).flush();
            set_environment("QUORRIN_LOG", kLogFile);
        }
    }
    void TearDown() override {
        zq_fail(-1, 0);
        for (const std::string& problem : host->problems()) ADD_FAILURE() << problem;
        host.reset();
    }

    quorrin::com_ptr<IClassFactory> factory() {
        quorrin::com_ptr<IClassFactory> f;
        EXPECT_EQ(S_OK, module->DllGetClassObject(CLSID_DownloadLibPlugin, IID_IClassFactory, f.put_void()));
        return f;
    }
    quorrin::com_ptr<IDownloadLibPlugin> create_plugin() {
        quorrin::com_ptr<IDownloadLibPlugin> plugin;
        EXPECT_EQ(S_OK, factory()->CreateInstance(nullptr, IID_IDownloadLibPlugin, plugin.put_void()));
        return plugin;
    }
    // The checked module (QUORRIN_TEST_MODULE_DIR=checked) tells its findings; the tests that
    // check its lines run against both modules, results and host calls alike.
    static bool checked() {
        const char* folder = std::getenv("QUORRIN_TEST_MODULE_DIR");
        return folder && std::string(folder) == "checked";
    }
    static std::string module_path() {
        std::string path = refhost::plugin_module::default_path();
        const std::size_t cut = path.find_last_of("\\/");
        if (checked()) path.insert(cut, path.substr(cut, 1) + "checked");
        return path;
    }
    // The checked module's lines since the test began, in order.
    static std::vector<std::string> told_lines() {
        std::vector<std::string> lines;
        std::ifstream log(kLogFile);
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("quorrin Q", 0) == 0) lines.push_back(line);
        }
        return lines;
    }
    // Their codes ("QR06", ...).
    static std::vector<std::string> told() {
        std::vector<std::string> codes;
        for (const std::string& line : told_lines()) codes.push_back(line.substr(8, 4));
        return codes;
    }
    // Whether the checked module told each code (always true for the release module).
    static ::testing::AssertionResult told_all(std::initializer_list<const char*> codes) {
        if (!checked()) return ::testing::AssertionSuccess();
        const std::vector<std::string> lines = told();
        for (const char* code : codes) {
            bool found = false;
            for (const std::string& line : lines) found = found || line == code;
            if (!found) return ::testing::AssertionFailure() << code << " was not told";
        }
        return ::testing::AssertionSuccess();
    }
    // Whether the checked module told no line of the code (always true for the release module).
    static ::testing::AssertionResult told_none(const char* code) {
        for (const std::string& line : told_lines()) {
            if (line.compare(8, 4, code) == 0) return ::testing::AssertionFailure() << "told: " << line;
        }
        return ::testing::AssertionSuccess();
    }
    static void set_environment(const char* name, const char* value) {
#ifdef _WIN32
        SetEnvironmentVariableA(name, value);
#else
        setenv(name, value, 1);
#endif
    }
    static constexpr const char* kLogFile = "module_tests_checked.log";

    static zq_usage pool() {
        zq_usage usage{};
        zq_usage_of(&usage);
        return usage;
    }

    static refhost::plugin_module* module;
    std::unique_ptr<refhost::reference_host> host;
};
