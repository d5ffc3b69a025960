/*
 * Turns traffic-journal frames into readable text or CSV lines and writes them to files.
 * DescribeFrame sorts each frame out: channel 2 frames are shown as module text, the others by the
 * code in their fourth byte and a checksum verdict worked out from the bytes. JournalTextLine and
 * JournalCsvLine each build one line from the wall time, monotonic microseconds, channel,
 * direction and that description. Compose reads the journal in chunks between two sequence
 * numbers, keeps one channel or all of them, sorts the frames by monotonic time and counts the
 * frames already evicted. SaveJournal writes to a given path, and a progress callback can stop it;
 * SaveRunJournal writes beside a protocol file under the first free numbered name, and both
 * convert the text from UTF-8 to CP1251.
 */
#include "link/JournalText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "link/StationCodec.h"
#include "platform/Cp1251.h"
#include "platform/Csv.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"

namespace {

// Codes the station sends as requests of its own; seen in the input they are the line's echo
// of our request.
bool IsRequestCode(uint8_t c) {
    // Only membership is tested; the table is searched linearly.
    static constexpr uint8_t kCodes[] = {
        0x01, 0x02, 0x03, 0x04, 0x10, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x3B, 0x3D, 0x41, 0x43, 0x45, 0x47,
        0x57, 0x59, 0x5B, 0x5D, 0x61, 0x63, 0x73, 0x75, 0x77, 0x85, 0x88, 0x93, 0x95, 0x97, 0x98, 0x99,
        0x9B, 0xA1, 0xA3, 0xA5, 0xA7, 0xA9, 0xAB, 0xAD, 0xAF, 0xB1, 0xB3, 0xB5, 0xB9, 0xBB, 0xBD, 0xBF,
        0xC1, 0xC3};
    return std::find(std::begin(kCodes), std::end(kCodes), c) != std::end(kCodes);
}

// Masks to the low byte, so any int gives exactly two digits: 0x1AB gives "AB".
std::string Hex2(int v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// A module command or reply as text: printable characters as they are, CR as "\r", anything
// else as "<HH>".
std::string ModuleText(const std::vector<uint8_t>& bytes) {
    // The bytes '#', '0', '1' and CR become "#01\r", and 0x05 or 0x7F becomes "<05>" or "<7F>".
    std::string s;
    for (uint8_t b : bytes) {
        if (b == '\r')
            s += "\\r";
        else if (b >= 0x20 && b < 0x7F)
            s += static_cast<char>(b);
        else
            s += "<" + Hex2(b) + ">";
    }
    return s;
}

// f.size is the frame's full length; when the journal kept fewer bytes, the total follows the hex,
// e.g. "... (300 байт)".
std::string BytesField(const JournalFrame_T& f) {
    std::string s = BytesToHex(f.bytes, " ");
    if (f.size > f.bytes.size()) s += " ... (" + std::to_string(f.size) + " байт)";
    return s;
}

std::tm LocalOf(int64_t wallMs) {
    // Floor division, so negative times fall in the right second: -1 ms gives sec = (-1 - 999) /
    // 1000 = -1, and MsOf gives 999.
    const int64_t sec = wallMs >= 0 ? wallMs / 1000 : (wallMs - 999) / 1000;
    return platform::LocalTime(static_cast<std::time_t>(sec));
}

// Kept in 0..999 for negative values too: -1 gives (-1 + 1000) % 1000 = 999.
int MsOf(int64_t wallMs) { return static_cast<int>(((wallMs % 1000) + 1000) % 1000); }

}  // namespace

// The empty string for any unlisted code is what DescribeFrame tests to fall back to other names.
const char* AnswerCodeName(uint8_t code) {
    switch (code) {
        case 0x0B: return "Ошибка I2C";
        case 0x1A: return "Чтение ПЗУ";
        case 0x2F: return "Квитанция 2F";
        case 0x68: return "Запись принята";
        case 0x73: return "Состояние ПЧ";
        case 0x77: return "Очистка ПЗУ";
        case 0x7A: return "Уставки";
        case 0x7C: return "Параметры 7C";
        case 0x7E: return "Квитанция 7E";
        case 0x7F: return "Паспорт";
        case 0xE1: return "Измерения";
        case 0xE3: return "Параметры E3";
        case 0xE5: return "Масштаб";
        case 0xE7: return "Сервисная команда";
        case 0xE9: return "Контроллер коммутатора";
        case 0xEB: return "Защиты ПЧ";
        case 0xED: return "Блок ED";
        case 0xEF: return "Состояние платы";
        default: return "";
    }
}

JournalFrameView_T DescribeFrame(const JournalFrame_T& f) {
    JournalFrameView_T v;
    // Module traffic gets no code and no checksum, only whether it was written or accepted.
    if (f.channel == 2) {
        v.name = ModuleText(f.bytes);
        if (f.dir == JournalDir::Out && !f.accepted) v.verdict = "не записан";
        if (f.dir == JournalDir::In && !f.accepted) v.verdict = "отвергнут";
        return v;
    }
    const auto& b = f.bytes;
    // Frames shorter than four bytes keep the view's default code.
    if (b.size() >= 4) v.code = b[3];
    // Outgoing station frames get no checksum check, only a note when they were not written.
    if (f.dir == JournalDir::Out) {
        if (v.code >= 0) v.name = "запрос";
        if (!f.accepted) v.verdict = "не записан";
        return v;
    }
    if (v.code >= 0) {
        const char* name = AnswerCodeName(static_cast<uint8_t>(v.code));
        // A listed answer name first, then the echo of one of our requests, then unknown.
        v.name = *name ? name : IsRequestCode(static_cast<uint8_t>(v.code)) ? "эхо запроса" : "неизвестный код";
    }
    // The checksum is judged from the bytes themselves, as the test window judges it.
    if (b.size() < 3) {
        v.verdict = "неполный кадр";
    } else {
        // Length is big-endian in bytes 1 and 2, and the checksum covers three header bytes plus
        // at least one byte: b[1]=0 and b[2]=5 give body 8, a CRC in b[8] and b[9], and a frame of
        // at least 10 bytes; a length of 0 still gives body 4.
        const size_t length = static_cast<size_t>(b[1]) * 256 + b[2];
        const size_t body = std::max<size_t>(length, 1) + 3;
        // A frame cut short, or held only in part by the journal, cannot be checked: an accepted
        // one gets no verdict, a rejected one is called incomplete.
        if (b.size() < body + 2 || f.size > b.size()) {
            v.verdict = f.accepted ? "" : "неполный кадр";
        } else {
            const uint16_t crc = StationCrc(b.data(), body);
            // The CRC's high byte comes first on the line.
            const bool ok = (crc >> 8) == b[body] && (crc & 0xFF) == b[body + 1];
            v.verdict = ok ? "CRC верна" : "ошибка CRC";
        }
    }
    return v;
}

std::string FormatWallTime(int64_t wallMs) {
    const std::tm tm = LocalOf(wallMs);
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, MsOf(wallMs));
    return b;
}

// Drops the "YYYY-MM-DD " prefix, 11 characters, and leaves "HH:MM:SS.mmm".
std::string FormatClockTime(int64_t wallMs) { return FormatWallTime(wallMs).substr(11); }

JournalFormat JournalFormatOf(const std::string& path) {
    // The extension test ignores case on the last four characters: "RUN.CSV" gives Csv,
    // "a.csv.txt" gives Text.
    if (path.size() < 4) return JournalFormat::Text;
    std::string ext = path.substr(path.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".csv" ? JournalFormat::Csv : JournalFormat::Text;
}

std::string JournalTextLine(const JournalFrame_T& f) {
    const JournalFrameView_T v = DescribeFrame(f);
    char mono[32];
    // Padded to 14 characters so the columns line up across lines.
    std::snprintf(mono, sizeof mono, "%14lld", static_cast<long long>(f.monoUs));
    std::string s = FormatWallTime(f.wallMs) + "  " + mono + "  К" + std::to_string(f.channel) +
                    (f.dir == JournalDir::Out ? " -> " : " <- ") + BytesField(f);
    // The "|" part appears only when there is a code or a name to show.
    if (v.code >= 0 || !v.name.empty()) {
        s += "  |";
        if (v.code >= 0) s += " " + Hex2(v.code);
        if (!v.name.empty()) s += " " + v.name;
    }
    if (!v.verdict.empty()) s += "  (" + v.verdict + ")";
    return s;
}

std::string JournalCsvHeader() { return "Время;Мкс;Канал;Направление;Байты;Код;Название;Проверка"; }

std::string JournalCsvLine(const JournalFrame_T& f) {
    const JournalFrameView_T v = DescribeFrame(f);
    // Fields are separated by semicolons; the free-text fields go through CsvField, and the code
    // is empty when the frame has none.
    return FormatWallTime(f.wallMs) + ";" + std::to_string(f.monoUs) + ";" + std::to_string(f.channel) + ";" +
           (f.dir == JournalDir::Out ? "передан" : "принят") + ";" + platform::CsvField(BytesField(f)) + ";" +
           (v.code >= 0 ? Hex2(v.code) : "") + ";" + platform::CsvField(v.name) + ";" + platform::CsvField(v.verdict);
}

namespace {

// stopped means the progress callback asked to stop; frames counts the lines written after
// filtering; lost counts the requested sequence numbers already evicted.
struct Composed {
    bool stopped = false;
    std::string text;  // UTF-8, CR LF
    uint64_t frames = 0, lost = 0;
};

Composed Compose(const TTrafficJournal& journal, JournalFormat format, uint64_t from, uint64_t to,
                 int channel, const std::string& heading,
                 const std::function<bool(uint64_t, uint64_t)>& progress) {
    constexpr size_t kChunk = 4096;
    Composed c;
    const uint64_t end = std::min(to, journal.NextSeq());
    const uint64_t first = std::max(from, journal.FirstHeld());
    // With from 100, FirstHeld 150 and NextSeq 400, reading starts at 150 and lost is 50; when
    // from is at or past end, lost is 0.
    c.lost = first > from && from < end ? std::min(first, end) - from : 0;
    if (format == JournalFormat::Csv) {
        c.text += JournalCsvHeader() + "\r\n";
    } else {
        c.text += "Журнал обмена\r\n";
        if (!heading.empty()) c.text += heading + "\r\n";
        if (c.lost > 0)
            c.text += "Начало вытеснено из журнала: потеряно кадров " + std::to_string(c.lost) + "\r\n";
        c.text += "\r\n";
    }
    uint64_t seq = first;
    const uint64_t total = end > first ? end - first : 0;
    std::vector<JournalFrame_T> frames;
    while (seq < end) {
        // Progress is reported before each chunk as done and total; a false answer returns the
        // partial text with stopped set.
        if (progress && !progress(seq - first, total)) {
            c.stopped = true;
            return c;
        }
        auto chunk = journal.Read(seq, static_cast<size_t>(std::min<uint64_t>(kChunk, end - seq)));
        // An empty read ends the loop, so a journal that returns nothing cannot make it spin.
        if (chunk.empty()) break;
        // The next read starts after the last frame returned, so gaps in sequence numbers cost
        // nothing.
        seq = chunk.back().seq + 1;
        for (JournalFrame_T& f : chunk)
            if (f.seq < end && (channel == 0 || f.channel == channel)) frames.push_back(std::move(f));
    }
    // A received frame's entry is made just after the window was told of it, so a reply the
    // window sent at once can stand before it in the ring: the file follows the times.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const JournalFrame_T& a, const JournalFrame_T& b) { return a.monoUs < b.monoUs; });
    size_t bytes = 0;
    for (const JournalFrame_T& f : frames) bytes += f.bytes.size();
    // Roughly three characters per hex byte plus 96 per line, so the text is not copied again and
    // again as it grows.
    c.text.reserve(c.text.size() + bytes * 3 + frames.size() * 96);
    for (const JournalFrame_T& f : frames) {
        c.text += format == JournalFormat::Csv ? JournalCsvLine(f) : JournalTextLine(f);
        c.text += "\r\n";
    }
    c.frames = frames.size();
    // The final call reports completion; its answer is ignored.
    if (progress) progress(total, total);
    return c;
}

}  // namespace

JournalSaveResult_T SaveJournal(const TTrafficJournal& journal, const std::string& path, JournalFormat format,
                                uint64_t from, uint64_t to, int channel,
                                const std::function<bool(uint64_t, uint64_t)>& progress) {
    JournalSaveResult_T r;
    r.path = path;
    Composed c = Compose(journal, format, from, to, channel, {}, progress);
    r.frames = c.frames;
    r.lost = c.lost;
    // A stopped save returns before anything is written.
    if (c.stopped) {
        r.error = "Сохранение журнала прервано";
        return r;
    }
    r.ok = platform::WriteFileBytes(path, platform::Utf8ToCp1251(c.text));
    if (!r.ok) r.error = "Не удалось записать журнал в файл " + platform::DisplayPath(path);
    return r;
}

JournalSaveResult_T SaveRunJournal(const TTrafficJournal& journal, const std::string& protocolPath,
                                   uint64_t from, const std::string& heading) {
    JournalSaveResult_T r;
    // Everything from `from` to the journal's current end, all channels, as text, with no progress
    // callback.
    Composed c = Compose(journal, JournalFormat::Text, from, ~0ull, 0, heading, {});
    r.frames = c.frames;
    r.lost = c.lost;
    std::string stem = protocolPath;
    const size_t slash = stem.find_last_of("/\\");
    const size_t dot = stem.find_last_of('.');
    // The extension is cut only when the dot follows the last slash, so "C:\p\run.txt" gives
    // "C:\p\run_journal.txt", then "run_journal-2.txt" and so on, while a dot in a folder name is
    // left alone.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    const std::string bytes = platform::Utf8ToCp1251(c.text);
    // Up to 999 names are tried.
    for (int n = 1; n < 1000; ++n) {
        const std::string path = stem + "_journal" + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
        if (platform::WriteNewFile(path, bytes)) {
            r.ok = true;
            r.path = path;
            return r;
        }
        // A name that is taken is passed by; any other failure will not mend with another name.
        if (!platform::IsRegularFile(path) && !platform::IsDirectory(path)) {
            r.error = "Не удалось записать журнал обмена в файл " + platform::DisplayPath(path);
            return r;
        }
    }
    // Reached only when all 999 names exist as files or folders.
    r.error = "Не удалось подобрать свободное имя для журнала обмена рядом с " + platform::DisplayPath(protocolPath);
    return r;
}
