/*
 * Writes the doctor report: for each plug-in, which backend it would use here, why the others
 * would not serve, and their fixes. write_plugin_report probes every platform backend once through
 * a Machine. It then repeats the plug-in's choice from those answers: the first serving backend
 * that is not named_only when automatic, else the named one, falling back to the last backend when
 * the description allows. this_machine wires in the real probes and loader, and tests can pass any
 * Machine.
 */
#include "doctor.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "diagnose.h"

namespace host {

namespace {

// One probed backend; `used` points into the rows vector, so rows is complete before any choice is
// made.
struct Row {
    const plug::DescribedBackend* backend;
    plugkit::ProbeAnswer answer;
};

void write_fix(std::ostream& out, const char* label, const std::string& fix) {
    // An empty fix writes nothing, so callers pass fixes without checking them.
    if (!fix.empty()) out << "    " << label << ": " << fix << "\n";
}

}  // namespace

Machine this_machine() {
    Machine m;
    m.probe = [](const PluginEntry& entry, const plug::DescribedBackend& backend,
                 const std::string& argument) {
        if (entry.doctor == nullptr || entry.doctor->probe == nullptr) {
            // A plug-in without probes gets serves false with this reason, so each of its backends
            // is listed as not serving.
            return plugkit::ProbeAnswer{false, "not probed (plughost has no probes for it)", ""};
        }
        return entry.doctor->probe(backend.name, argument);
    };
    m.library_opens = [](const std::string& file) {
#ifdef _WIN32
        (void)file;
        return true;
#else
        // Opened as the plug-in opens it (and kept, as the plug-in keeps it).
        return dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL) != nullptr;
#endif
    };
    return m;
}

void write_plugin_report(const PluginEntry& entry, const Machine& machine, std::ostream& out) {
    const plug::Description& d = entry.description;
    if (!entry.installed()) {
        out << entry.name << ": not installed";
        if (!d.package.empty()) out << " (package " << d.package << ")";
        out << "\n\n";
        return;
    }
    const Setting s = judge_setting(d);
    if (s.variable.empty()) {
        out << entry.name << "\n";
    } else if (s.value.empty()) {
        out << entry.name << " (" << s.variable << " unset: the automatic choice)\n";
    } else {
        out << entry.name << " (" << s.variable << "=" << s.value << ")\n";
    }
    std::vector<Row> rows;
    for (const plug::DescribedBackend* b : platform_backends(d)) {
        // Only the backend the setting names gets its argument; the others are probed with none.
        rows.push_back({b, machine.probe(entry, *b, b == s.named ? s.argument : std::string())});
    }
    if (rows.empty()) out << "  nothing on this machine to check\n";
    // The one the plug-in uses: what its chooser does with the same answers.
    const Row* used = nullptr;
    std::string refusal = s.refusal;
    std::string refusal_fix;
    // A refusal from judge_setting wins: no backend is chosen, as the plug-in uses none.
    if (refusal.empty() && !rows.empty()) {
        if (s.automatic) {
            for (const Row& row : rows) {
                if (!row.backend->named_only && row.answer.serves) {
                    used = &row;
                    break;
                }
            }
        } else {
            for (const Row& row : rows) {
                if (row.backend == s.named) used = &row;
            }
            if (used != nullptr && !used->answer.serves) {
                // The fall-back is always the last backend in order, and only if it serves;
                // otherwise the named backend's failure becomes the refusal, with the probe's fix,
                // else the description's.
                if (d.falls_back && rows.back().answer.serves) {
                    out << "  " << s.named->name << " (named) cannot serve: " << used->answer.reason
                        << "; " << entry.name << " falls back to " << rows.back().backend->name
                        << "\n";
                    used = &rows.back();
                } else {
                    refusal = s.variable + "=" + s.value + ": " + used->backend->name +
                              " cannot serve: " + used->answer.reason;
                    refusal_fix = used->answer.fix.empty() ? used->backend->fix : used->answer.fix;
                    used = nullptr;
                }
            }
        }
    }
    if (!refusal.empty()) {
        out << "  uses nothing: it refuses " << refusal << "\n";
        write_fix(out, "fix", refusal_fix);
    } else if (used != nullptr) {
        out << "  uses " << used->backend->name;
        if (!used->answer.reason.empty()) out << ": " << used->answer.reason;
        out << "\n";
        write_fix(out, "fix", used->answer.fix);
    } else if (!rows.empty()) {
        out << "  uses nothing that serves\n";
    }
    for (const Row& row : rows) {
        // The chosen backend was reported above, so it is not listed again.
        if (&row == used) continue;
        out << "  " << row.backend->name << ": ";
        // A probe's own fix is preferred to the description's general one.
        const std::string fix = row.answer.fix.empty() ? row.backend->fix : row.answer.fix;
        if (row.answer.serves) {
            out << (row.answer.reason.empty() ? "ready" : row.answer.reason) << "\n";
            // A serving named_only backend is never picked automatically, so its fix says how to
            // choose it.
            if (row.backend->named_only) write_fix(out, "to use it", fix);
        } else {
            out << "no, " << row.answer.reason << "\n";
            write_fix(out, "fix", fix);
        }
    }
    for (const plug::DescribedLibrary& library : d.libraries) {
        if (machine.library_opens(library.file)) continue;
        std::string extensions;
        for (const std::string& e : library.extensions) extensions += (extensions.empty() ? "" : " ") + e;
        out << "  " << extensions << " files: no, " << library.file << " is missing\n";
        write_fix(out, "fix", "sudo apt install " + library.package);
    }
    out << "\n";
}

void write_doctor_report(const std::vector<PluginEntry>& plugins, const Machine& machine,
                         std::ostream& out) {
    out << "plughost doctor: which backend each plug-in uses here, and why not the others\n\n";
    for (const PluginEntry& entry : plugins) write_plugin_report(entry, machine, out);
}

int run_doctor(const std::vector<std::string>& folders, std::ostream& out) {
    write_doctor_report(survey_plugins(folders), this_machine(), out);
    // Always 0: the report only looks, whatever it finds.
    return 0;
}

}  // namespace host
