/*
 * Finds and describes plug-ins for help, doctor and load. describe_plugin searches the folders for
 * a plug-in's library, reads the description stored in it, and falls back to the built-in
 * description and doctor this build carries for that name. survey_plugins lists every built-in
 * plug-in, installed or not, then adds any other library in the folders that describes itself.
 * doctor_for maps the name a plug-in reports from Init to a built-in doctor.
 */
#include "plugins.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform.h"
#include "search.h"

namespace host {

namespace {

const BuiltInPlugin* built_in(const std::string& name) {
    for (std::size_t i = 0; i < kBuiltInPluginCount; ++i) {
        if (name == kBuiltInPlugins[i].name) return &kBuiltInPlugins[i];
    }
    return nullptr;
}

}  // namespace

PluginEntry describe_plugin(const std::string& name, const std::vector<std::string>& folders) {
    PluginEntry entry;
    entry.name = name;
    entry.path = find_plugin(name, folders);
    const BuiltInPlugin* own = built_in(name);
    // A library found on disk speaks for itself. The built-in description is used only when the
    // file carries no valid one, or no file was found.
    if (!entry.path.empty()) entry.description = plug::read_description(entry.path);
    if (own != nullptr) {
        if (!entry.description.valid()) entry.description = plug::parse_description(own->description);
        // The doctor always comes from the built-in table, whatever the library's own description
        // says.
        entry.doctor = own->doctor;
    }
    return entry;
}

std::vector<PluginEntry> survey_plugins(const std::vector<std::string>& folders) {
    std::vector<PluginEntry> entries;
    // Built-in plug-ins come first and are listed even when no library exists, so help and doctor
    // can name their packages.
    for (std::size_t i = 0; i < kBuiltInPluginCount; ++i) {
        entries.push_back(describe_plugin(kBuiltInPlugins[i].name, folders));
    }
    // Other plug-ins: a library in a plug-in folder that describes itself.
    const std::string suffix = library_file_name("");
    for (const std::string& folder : folders) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        if (ec) continue;
        std::vector<std::string> names;
        for (const auto& file : it) {
            const std::string base = file.path().filename().string();
            // A file named just the suffix, or shorter, has no name part and is skipped.
            if (base.size() <= suffix.size() ||
                base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0) {
                continue;
            }
            names.push_back(base.substr(0, base.size() - suffix.size()));
        }
        // Names are sorted within each folder. Across folders the first folder to offer a name
        // wins, because later duplicates are skipped below.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (std::any_of(entries.begin(), entries.end(),
                            [&](const PluginEntry& e) { return e.name == name; })) {
                continue;
            }
            PluginEntry entry = describe_plugin(name, folders);
            // A library without a valid description is left out, so unrelated libraries in the
            // folder are not listed as plug-ins.
            if (entry.description.valid()) entries.push_back(std::move(entry));
        }
    }
    return entries;
}

// Matches on the name inside each built-in description, so a library loaded by path still finds
// its doctor from what its Init reported. The embedded descriptions are parsed again on every
// call.
const plugkit::PluginDoctor* doctor_for(const std::string& reported) {
    for (std::size_t i = 0; i < kBuiltInPluginCount; ++i) {
        if (kBuiltInPlugins[i].doctor == nullptr) continue;
        if (plug::parse_description(kBuiltInPlugins[i].description).name == reported) {
            return kBuiltInPlugins[i].doctor;
        }
    }
    return nullptr;
}

}  // namespace host
