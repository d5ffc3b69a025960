/*
 * Turns records read from the store into text for people and for other programs. The outputs are
 * fixed-width tables for the run list, a history per serial number, a full report of one run, a
 * JSON document of one run, and a CSV export of measurements. Table columns are padded by Pad,
 * which counts UTF-8 characters so that Cyrillic labels line up. The JSON is assembled by hand:
 * platform::JsonString quotes each string, and empty text fields are written as null. CSV cells
 * are quoted only when their content needs it.
 */
#include "records/RecordsReport.h"

#include <algorithm>
#include <cstdio>

#include "platform/Json.h"

namespace {

std::string Pad(const std::string& s, size_t width) {
    // Widths count characters, not bytes: Cyrillic takes two bytes in UTF-8.
    size_t chars = 0;
    // A byte counts unless it is a UTF-8 continuation byte (10xxxxxx). "Итог" is 8 bytes but 4
    // characters, so Pad("Итог", 22) adds 18 spaces.
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    // A value as wide as its column or wider still gets one space, so neighbouring columns never
    // run together; the rest of the row shifts right.
    return chars >= width ? s + " " : s + std::string(width - chars, ' ');
}

std::string Csv(const std::string& s) {
    // Only cells holding a comma, a quote, a CR, an LF or a semicolon are quoted; all others are
    // written as they are.
    if (s.find_first_of(",\"\r\n;") == std::string::npos) return s;
    std::string out = "\"";
    // Inside a quoted cell each quote is doubled: a"b becomes "a""b".
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The three-state verdict for the CSV: "1" for a judged pass, "0" for a fail, an empty cell when
// the row was not judged.
std::string Passed(const std::optional<bool>& p) { return p ? (*p ? "1" : "0") : ""; }

}  // namespace


std::string FormatRunList(const std::vector<RunSummary_T>& runs) {
    // The header uses the same widths as the rows below it; the run id comes last and is not
    // padded, since nothing follows it.
    std::string out = Pad("Начато", 30) + Pad("Зав. №", 14) + Pad("Итог", 22) + Pad("Проверок", 9) + Pad("Стенд", 12) +
                      Pad("Оператор", 14) + "Испытание\n";
    for (const RunSummary_T& r : runs)
        out += Pad(r.startedAt, 30) + Pad(r.serial, 14) + Pad(OutcomeText(r.outcome), 22) +
               Pad(std::to_string(r.checks), 9) + Pad(r.stand, 12) + Pad(r.operatorName, 14) + r.id + "\n";
    return out;
}

std::string FormatSerialHistory(const std::string& serial, const std::vector<RunSummary_T>& runs) {
    // With no runs the result is a single sentence instead of a header.
    if (runs.empty()) return "Испытаний станции с заводским номером " + serial + " нет.\n";
    std::string out = "Заводской номер " + serial + ": испытаний " + std::to_string(runs.size()) + "\n";
    for (const RunSummary_T& r : runs) {
        out += r.startedAt + "  " + OutcomeText(r.outcome) + "  стенд " + r.stand + "  оператор " + r.operatorName +
               "  " + r.script + "  " + r.id + "\n";
        // Failing rows arrive from SerialHistory already formatted and are indented by four spaces
        // under their run.
        for (const std::string& f : r.failingRows) out += "    " + f + "\n";
    }
    return out;
}

std::string FormatRun(const RunRecord_T& r, const std::vector<EepromSessionRecord_T>& eeprom) {
    std::string out = "Испытание " + r.id + "\n";
    // Every labelled line pads its label to 22 characters, so all values start in the same column.
    auto line = [&](const char* label, const std::string& v) { out += Pad(label, 22) + v + "\n"; };
    line("Стенд", r.stand + " (программа " + r.programVersion + ")");
    line("Устройство", r.device + (r.deviceKind.empty() ? "" : " (" + r.deviceKind + ")"));
    line("Заводской номер", r.serial);
    line("Оператор", r.operatorName);
    line("Причина", r.cause);
    // Remarks and the journal appear only when present, while the end time and the archive print
    // "-" when empty so that their lines still show.
    if (!r.remarks.empty()) line("Замечания", r.remarks);
    line("Сценарий", r.script + " версия " + r.scriptVersion);
    line("SHA-256 сценария", r.scriptSha256);
    line("Начато", r.startedAt);
    line("Окончено", r.endedAt.empty() ? "-" : r.endedAt);
    line("Итог", OutcomeText(r.outcome));
    line("Протокол", r.protocolFile);
    line("Архив", r.archiveFile.empty() ? "-" : r.archiveFile);
    if (!r.journalFile.empty()) line("Журнал обмена", r.journalFile);
    // One finding per line, the later ones under the first.
    for (size_t from = 0, n = 0; from < r.standFindings.size(); ++n) {
        // For the last piece find returns npos, which is clamped to the size. "a\nb" gives the
        // lines "a" and "b"; a trailing newline adds no empty line, because from then equals the
        // size; empty findings print nothing.
        const size_t end = std::min(r.standFindings.find('\n', from), r.standFindings.size());
        line(n == 0 ? "Замечания по стенду" : "", r.standFindings.substr(from, end - from));
        from = end + 1;
    }
    if (r.passport) {
        std::string v;
        // The versions are joined with dots: {3, 1, 0, 2, 5} prints as 3.1.0.2.5.
        for (int x : r.passport->versions) v += (v.empty() ? "" : ".") + std::to_string(x);
        line("Логический номер", std::to_string(r.passport->logicalNumber));
        line("Версии ПО", v);
        line("Прошивка", r.passport->firmwareDate);
    }
    for (const CheckRecord_T& c : r.checks) {
        // Each check starts after a blank line with its position, title, outcome and time span;
        // its rows follow, indented by three spaces.
        out += "\n" + std::to_string(c.position) + ". " + c.title + ": " + OutcomeText(c.outcome) + "  (" +
               c.startedAt + " .. " + c.endedAt + ")\n";
        // The attempt count is shown only for rows that were written more than once.
        for (const MeasurementRecord_T& m : c.rows)
            out += "   " + Pad(m.parameter, 14) + Pad(m.low, 10) + Pad(m.high, 10) + Pad(m.control, 10) +
                   Pad(m.measured, 10) + Pad(m.result, 10) + (m.attempts > 1 ? "попыток " + std::to_string(m.attempts) : "") +
                   "\n";
    }
    // EEPROM sessions follow the checks, one line each, with their outcome printed as it is
    // stored.
    for (const EepromSessionRecord_T& e : eeprom)
        out += "\nПЗУ: " + e.kind + " " + e.file + ", блоков " + std::to_string(e.blocks) + ", расхождений " +
               std::to_string(e.mismatches) + ", " + e.outcome + "\n";
    return out;
}

std::string RunJson(const RunRecord_T& r, const std::vector<EepromSessionRecord_T>& eeprom) {
    std::string out = "{";
    // Every field after the first starts with a comma, so the object never ends in a trailing
    // comma; the caller marks the first field.
    auto field = [&](const char* key, const std::string& value, bool first = false) {
        out += std::string(first ? "" : ",") + "\n  " + platform::JsonString(key) + ": " + value;
    };
    // Empty text becomes JSON null. The id, titles and measurement cells are always written as
    // quoted strings, even when empty.
    auto text = [&](const std::string& s) { return s.empty() ? std::string("null") : platform::JsonString(s); };
    field("id", platform::JsonString(r.id), true);
    field("session", text(r.session));
    field("stand", text(r.stand));
    field("program_version", text(r.programVersion));
    field("device", text(r.device));
    field("device_kind", text(r.deviceKind));
    field("serial", text(r.serial));
    field("operator", text(r.operatorName));
    field("cause", text(r.cause));
    field("remarks", text(r.remarks));
    field("script", text(r.script));
    field("script_version", text(r.scriptVersion));
    field("script_sha256", text(r.scriptSha256));
    field("started_at", text(r.startedAt));
    field("ended_at", text(r.endedAt));
    field("outcome", platform::JsonString(OutcomeName(r.outcome)));
    field("protocol_file", text(r.protocolFile));
    field("archive_file", text(r.archiveFile));
    field("journal_file", text(r.journalFile));
    field("stand_findings", text(r.standFindings));
    if (r.passport) {
        std::string v;
        for (int x : r.passport->versions) v += (v.empty() ? "" : ", ") + std::to_string(x);
        // The passport becomes an object whose versions form a number array such as [3, 1, 0, 2,
        // 5]; with no passport the field is null.
        field("passport", "{\"logical_number\": " + std::to_string(r.passport->logicalNumber) + ", \"versions\": [" + v +
                              "], \"firmware_date\": " + text(r.passport->firmwareDate) + "}");
    } else {
        field("passport", "null");
    }
    std::string checks = "[";
    for (size_t i = 0; i < r.checks.size(); ++i) {
        const CheckRecord_T& c = r.checks[i];
        checks += std::string(i ? "," : "") + "\n    {\"position\": " + std::to_string(c.position) +
                  ", \"number\": " + std::to_string(c.number) + ", \"title\": " + platform::JsonString(c.title) +
                  ", \"outcome\": " + platform::JsonString(OutcomeName(c.outcome)) + ", \"started_at\": " + text(c.startedAt) +
                  ", \"ended_at\": " + text(c.endedAt) + ", \"rows\": [";
        for (size_t k = 0; k < c.rows.size(); ++k) {
            const MeasurementRecord_T& m = c.rows[k];
            // passed keeps its three states: true, false, or null when the row was not judged.
            checks += std::string(k ? "," : "") + "\n      {\"row\": " + std::to_string(m.row) +
                      ", \"parameter\": " + platform::JsonString(m.parameter) + ", \"low\": " + platform::JsonString(m.low) +
                      ", \"high\": " + platform::JsonString(m.high) + ", \"control\": " + platform::JsonString(m.control) +
                      ", \"measured\": " + platform::JsonString(m.measured) + ", \"result\": " + platform::JsonString(m.result) +
                      ", \"passed\": " + (m.passed ? (*m.passed ? "true" : "false") : "null") +
                      ", \"attempts\": " + std::to_string(m.attempts) +
                      ", \"in_protocol\": " + (m.inProtocol ? "true" : "false") + "}";
        }
        // A check with no rows closes its array on the same line ("rows": []}); otherwise the
        // closing goes on a new line.
        checks += c.rows.empty() ? "]}" : "\n    ]}";
    }
    // The checks array follows the same rule: a run with no checks writes "checks": [].
    field("checks", checks + (r.checks.empty() ? "]" : "\n  ]"));
    std::string sessions = "[";
    for (size_t i = 0; i < eeprom.size(); ++i) {
        const EepromSessionRecord_T& e = eeprom[i];
        // EEPROM sessions are written one object per session, separated by a comma and a space;
        // the array is present even when empty.
        sessions += std::string(i ? ", " : "") + "{\"id\": " + platform::JsonString(e.id) + ", \"kind\": " + platform::JsonString(e.kind) +
                    ", \"file\": " + platform::JsonString(e.file) + ", \"blocks\": " + std::to_string(e.blocks) +
                    ", \"mismatches\": " + std::to_string(e.mismatches) + ", \"outcome\": " + platform::JsonString(e.outcome) +
                    ", \"started_at\": " + text(e.startedAt) + ", \"ended_at\": " + text(e.endedAt) + "}";
    }
    field("eeprom_sessions", sessions + "]");
    // The document ends with a newline after the closing brace.
    return out + "\n}\n";
}

std::string MeasurementsCsv(const std::vector<MeasurementExport_T>& rows) {
    // The header names the columns in the order each data row writes them, and every line ends in
    // CR LF.
    std::string out = "\xEF\xBB\xBFrun_id,stand,serial,started_at,check_position,check_title,row,parameter,low,high,"
                      "control,measured,result,passed,attempts,in_protocol\r\n";
    // Numbers and the 1/0 flags are written bare, and every text cell goes through Csv.
    for (const MeasurementExport_T& e : rows)
        out += Csv(e.runId) + "," + Csv(e.stand) + "," + Csv(e.serial) + "," + Csv(e.startedAt) + "," +
               std::to_string(e.checkPosition) + "," + Csv(e.checkTitle) + "," + std::to_string(e.m.row) + "," +
               Csv(e.m.parameter) + "," + Csv(e.m.low) + "," + Csv(e.m.high) + "," + Csv(e.m.control) + "," +
               Csv(e.m.measured) + "," + Csv(e.m.result) + "," + Passed(e.m.passed) + "," +
               std::to_string(e.m.attempts) + "," + (e.m.inProtocol ? "1" : "0") + "\r\n";
    return out;
}
