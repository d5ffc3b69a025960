/*
 * Writes a protocol text file in the CP1251 code page. Callers pass UTF-8, which is converted;
 * each line ends in a space and CR LF; every write is flushed at once. Writes return false until
 * Open succeeds and again after Close. Format is a small printf that handles only %s conversions
 * (with flags, width and precision) and %%. It formats CP1251 bytes, so a width counts single-byte
 * characters, not UTF-8 bytes.
 */
#include "records/ProtocolWriter.h"

#include <vector>

#include "platform/Cp1251.h"
#include "platform/Paths.h"

bool TProtocolWriter::Open(const std::string& path) {
    // Closing first lets one writer switch to another file without keeping the previous stream
    // open.
    Close();
    path_ = path;
    error_.clear();
    const std::string n = platform::NormalizePath(path);
    // The parent folders are created before opening, so a protocol path inside a new folder still
    // opens.
    platform::MakeDirectories(platform::ParentDirectory(n));
    file_ = platform::OpenFile(n, "wb");
    if (!file_) {
        error_ = "File " + platform::DisplayPath(path) + " not found";
        return false;
    }
    return true;
}

void TProtocolWriter::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool TProtocolWriter::Write(const std::string& cp1251) {
    if (!file_) return false;  // no stream: nothing is written anywhere
    std::string out;
    out.reserve(cp1251.size() + 8);
    for (char c : cp1251) {
        // Each LF gets a CR in front of it: "a\nb" is written as "a\r\nb".
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), file_) == out.size();
    // The result is false if the write came up short or the flush failed; the flush runs even
    // after a short write.
    return std::fflush(file_) == 0 && ok;
}

bool TProtocolWriter::WriteLine(const std::string& text) {
    return Write(platform::Utf8ToCp1251(text) + " \n");
}

bool TProtocolWriter::WriteLabelValue(const std::string& label, const std::string& value) {
    return Write(platform::Utf8ToCp1251(label) + " " + platform::Utf8ToCp1251(value) + " \n");
}

bool TProtocolWriter::WriteFormatted(const char* format, std::initializer_list<std::string> texts) {
    return Write(Format(format, texts));
}

std::string TProtocolWriter::Format(const char* format, std::initializer_list<std::string> texts) {
    // The format is converted too, so its literal text and the arguments reach snprintf in the
    // same code page.
    const std::string f = platform::Utf8ToCp1251(format);
    std::vector<std::string> args;
    for (const std::string& t : texts) args.push_back(platform::Utf8ToCp1251(t));
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            out.push_back(f[i]);
            continue;
        }
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // One conversion: flags, width, precision, then 's'. Anything else is copied as text.
        size_t j = i + 1;
        while (j < f.size() && std::string("-+ #0123456789.").find(f[j]) != std::string::npos) ++j;
        // A '%' that does not start a valid %s conversion is copied up to the character that
        // stopped the scan, and that character is then handled as usual: "%5d" comes out
        // unchanged, and so does a trailing '%'.
        if (j >= f.size() || f[j] != 's') {
            out.append(f, i, j - i);
            i = j - 1;
            continue;
        }
        const std::string conversion = f.substr(i, j - i + 1);
        // A conversion with no argument left formats an empty string, so "%5s" with no argument
        // gives five spaces.
        const std::string& arg = next < args.size() ? args[next] : std::string();
        ++next;
        // The first call only measures: n excludes the terminating NUL, so piece gets one more
        // byte for snprintf to write into and is cut back afterwards.
        const int n = std::snprintf(nullptr, 0, conversion.c_str(), arg.c_str());
        // An n of zero (an empty argument with no width) or a negative error result adds nothing.
        if (n > 0) {
            std::string piece(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(piece.data(), piece.size(), conversion.c_str(), arg.c_str());
            piece.resize(static_cast<size_t>(n));
            out += piece;
        }
        // i now points at the 's', and the loop's ++i moves past it.
        i = j;
    }
    return out;
}

std::string TProtocolWriter::FormatUtf8(const char* format, std::initializer_list<std::string> texts) {
    return platform::Cp1251ToUtf8(Format(format, texts));
}
