// Valid frames planted in line noise, the stream cut into blocks, both from the input. What a
// noisy RS-485 line needs of a framer: every planted frame whose bytes the noise did not touch
// is delivered exactly once, whatever came before it and however the blocks fall; nothing
// that fails its check is delivered; the held bytes stay bounded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rsmanager/PackageJoin.h"

#ifndef FRAMER_NAME
#error "FRAMER_NAME must name the protocol"
#endif

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

using Bytes = std::vector<uint8_t>;

struct Planted {
    size_t at;
    Bytes frame;
};

const bool kVoltar = TPackageJoin(FRAMER_NAME).CurrentKind() == TPackageJoin::Kind::Voltar;

bool IcpStart(uint8_t b) {
    return b == '!' || b == '#' || b == '$' || b == '%' || b == '>' || b == '@' || b == '~';
}

bool VoltarStart(uint8_t b) { return b == 0x36 || b == 0x4B || b == 0x4D; }

Bytes VoltarFrame(uint8_t start, const Bytes& data) {
    Bytes f = {start, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    f.insert(f.end(), data.begin(), data.end());
    const uint16_t crc = TCrc::Crc16(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(static_cast<uint8_t>(crc));
    return f;
}

// The station frames of a stream, found from its first byte on: a frame is taken where its
// start, length and check hold, and the search goes on behind it; elsewhere one byte further.
// A frame begun and not finished at the stream's end hides what follows its start (`hidden`):
// that comes out once the line goes quiet.
std::vector<Planted> VoltarFrames(const Bytes& s, size_t& hidden) {
    std::vector<Planted> out;
    size_t i = 0;
    hidden = s.size();
    while (i + 2 < s.size()) {
        if (VoltarStart(s[i])) {
            const size_t length = s[i + 1] * 256u + s[i + 2];
            if (length + 4 <= 250) {
                const size_t need = 3 + (length == 0 ? 1 : length) + 2;
                if (i + need > s.size()) {
                    hidden = i;
                    break;
                }
                const uint16_t crc = TCrc::Crc16(s.data() + i, need - 2);
                if (crc == (s[i + need - 2] << 8 | s[i + need - 1])) {
                    out.push_back({i, Bytes(s.begin() + i, s.begin() + i + need)});
                    i += need;
                    continue;
                }
            }
        }
        ++i;
    }
    return out;
}

// Every planted frame is among `out`, in order, whatever else came out between them.
void CheckAllPlantedInOrder(const std::vector<Planted>& planted, const std::vector<Bytes>& out) {
    size_t k = 0;
    for (const Planted& f : planted) {
        while (k < out.size() && out[k] != f.frame) ++k;
        Check(k < out.size());
        ++k;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned step = 1 + data[0] % 41;
    const bool stalls = data[1] & 1;
    size_t pos = 2;
    auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };

    // Records: a kind byte, a count, then that many bytes of noise or of a frame's content.
    Bytes stream;
    std::vector<Planted> planted;
    while (pos < size) {
        const uint8_t kind = next();
        const size_t count = next() % (kVoltar ? 96 : 24);
        Bytes bytes;
        for (size_t i = 0; i < count && pos < size; ++i) bytes.push_back(next());
        Bytes frame;
        if (kind & 1) {
            if (kVoltar) {
                if (bytes.empty()) bytes.push_back(0);  // a frame carries at least one data byte
                frame = VoltarFrame("6KM"[(kind >> 1) % 3], bytes);
            } else {
                // A reply: its start character, at most 18 characters that are neither a start
                // character nor a carriage return, the carriage return.
                frame.push_back("!#$%>@~"[(kind >> 1) % 7]);
                for (size_t i = 0; i < bytes.size() && i < 18; ++i) frame.push_back("0123456789ABCDEF"[bytes[i] % 16]);
                frame.push_back('\r');
            }
            planted.push_back({stream.size(), frame});
            stream.insert(stream.end(), frame.begin(), frame.end());
        } else {
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
    }

    // Fed in blocks; with stalls, the line goes quiet before every planted frame and at the end,
    // as long as the receiver's waits run out while a frame is begun.
    TPackageJoin join(FRAMER_NAME);
    std::vector<Bytes> out;
    size_t fed = 0;
    auto take = [&] {
        Check(join.Framer().Frame().size() <= 256);
        while (join.Count() > 0) {
            Message_T m = join.PopMessage();
            Check(m.status == msgOk);
            out.push_back(std::move(m.data));
        }
    };
    auto feedTo = [&](size_t to) {
        while (fed < to) {
            const size_t block = std::min<size_t>(step, to - fed);
            join.AddDataAll(stream.data() + fed, block);
            fed += block;
            take();
        }
    };
    auto quiet = [&] {
        while (stalls && join.Pending()) {
            join.Stall();
            take();
        }
    };
    for (const Planted& f : planted) {
        feedTo(f.at);
        quiet();
    }
    feedTo(stream.size());
    quiet();

    if (kVoltar) {
        for (const Bytes& m : out) {
            const size_t length = m[1] * 256u + m[2];
            Check(m.size() == 3 + (length == 0 ? 1 : length) + 2 && VoltarStart(m[0]));
            Check(TCrc::Crc16(m.data(), m.size() - 2) == (m[m.size() - 2] << 8 | m.back()));
        }
        if (stalls) {
            // Nothing was begun when each planted frame came: every one of them comes out.
            CheckAllPlantedInOrder(planted, out);
            return 0;
        }
        size_t hidden = 0;
        const std::vector<Planted> found = VoltarFrames(stream, hidden);
        Check(out.size() == found.size());
        for (size_t i = 0; i < out.size(); ++i) Check(out[i] == found[i].frame);
        // A planted frame is missed only where a valid frame begun before it runs over it: then
        // the noise did touch it, by opening a frame whose check holds.
        size_t k = 0;
        for (const Planted& f : planted) {
            if (f.at > hidden) break;
            while (k < found.size() && found[k].at + found[k].frame.size() <= f.at) ++k;
            const bool delivered = k < found.size() && found[k].at == f.at;
            const bool overrun = k < found.size() && found[k].at < f.at;
            Check(delivered || overrun);
        }
    } else {
        for (const Bytes& m : out) {
            Check(m.size() >= 2 && m.size() <= 20 && m.back() == '\r' && IcpStart(m[0]));
            for (size_t i = 1; i < m.size(); ++i) Check(!IcpStart(m[i]));
        }
        // A reply's own start character cuts off whatever noise came before it: every planted
        // reply comes out, in order, between what the noise made of itself.
        CheckAllPlantedInOrder(planted, out);
    }
    return 0;
}
