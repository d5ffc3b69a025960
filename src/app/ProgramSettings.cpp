/*
 * Turns the hand-written settings file into a ProgramSettings_T. Each key is read with a default
 * equal to the struct's own initial value, so a missing key or section leaves the field as a fresh
 * struct has it. Callers first load the file found by ProgramSettingsPath into an IniFile, then
 * pass it to ReadProgramSettings, which only reads it.
 */
#include "app/ProgramSettings.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

// An exact comparison: any other spelling, case or surrounding space counts as the new
// construction, and so does the default.
bool ProgramSettings_T::ConstructionOld() const {
    return construction == "старая";
}

// This is the same relative file the Windows launcher checks for and fills from the demo.
std::string ProgramSettingsPath(const std::string& workDir) {
    return platform::JoinPath(workDir, "data\\nastr.ini");
}

ProgramSettings_T ReadProgramSettings(const platform::IniFile& ini) {
    ProgramSettings_T s;
    // Entry i tells whether section kKindSections[i] exists, so the flags follow the start
    // window's radio order; the sections' keys are not read here.
    for (size_t i = 0; i < s.kKindSections.size(); ++i)
        s.kindSectionPresent[i] = ini.HasSection(s.kKindSections[i]);

    s.controlDeviceName = ini.ReadString("ControlDevice", "name", "None");
    // The section is the one named by ControlDevice/name. With the default "None", npacket and
    // packet stay 1 and "1" unless the file has a section of that name.
    s.kindNPacket = ini.ReadInteger(s.controlDeviceName, "npacket", 1);
    s.kindPacket = ini.ReadString(s.controlDeviceName, "packet", "1");

    s.stationMode = ini.ReadString("Stantion", "mode", "КАЛВЕ");
    s.stationNPacket = ini.ReadInteger("Stantion", "npacket", 1);
    s.stationPacket = ini.ReadString("Stantion", "packet", "1");

    s.portSectionPresent = ini.HasSection("port");
    // Inside the section a missing key takes the same value the struct already holds, so presence
    // changes only what the file states.
    if (s.portSectionPresent) {
        s.connectStation = ini.ReadString("port", "connect_stantion", "COM1");
        s.connectStand = ini.ReadString("port", "connect_stend", "COM2");
        s.echo = ini.ReadInteger("port", "Echo", 0);
        s.show = ini.ReadInteger("port", "Show", 0);
        s.rts = ini.ReadInteger("port", "RTS", 0);
    }

    s.construction =
        ini.ReadString("plata", "construction", ProgramSettings_T::kConstructionDefault);

    s.versionSectionPresent = ini.HasSection("version");
    if (s.versionSectionPresent) {
        // The cast keeps the low 16 bits: 65537 reads as 1 and -1 as 65535.
        auto v16 = [&](const char* key) {
            return static_cast<uint16_t>(ini.ReadInteger("version", key, 0));
        };
        s.vCP = v16("vCP");
        s.vKK = v16("vKK");
        s.vRG = v16("vRG");
        s.vIzm = v16("vIzm");
        s.vPzu = v16("vPzu");
    }

    s.pzuSectionPresent = ini.HasSection("pzu");
    // Pacing is read whether or not [pzu] exists; only the exact value "answer" selects answer
    // pacing.
    if (s.pzuSectionPresent) s.pzu = ini.ReadString("pzu", "pzu", " ");
    s.pzuPacedByAnswer = ini.ReadString("pzu", "pacing", "timer") == "answer";
    s.recordsDatabase = ini.ReadString("records", "database", s.recordsDatabase);
    // An explicitly empty value falls back to the same default path, so this key cannot switch the
    // records file off.
    if (s.recordsDatabase.empty()) s.recordsDatabase = "data/runs.sqlite";
    s.recordsPostgres = ini.ReadString("records", "postgres", "");
    s.standName = ini.ReadString("records", "stand", "");
    // A negative time-out is a typing error, not a wish to run without the watchdog.
    s.watchdogMs = ini.ReadInteger("stand", "watchdog_ms", s.watchdogMs);
    // Zero is kept and leaves the modules' watchdog alone; -5 becomes kWatchdogDefaultMs, which is
    // 1500.
    if (s.watchdogMs < 0) s.watchdogMs = ProgramSettings_T::kWatchdogDefaultMs;
    return s;
}
