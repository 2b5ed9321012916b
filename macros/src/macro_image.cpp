/*
 * Packs all stored macros into one byte image and sends it to the device inside a Begin/End
 * transaction held under the channel's lock. The image starts with two marker bytes, its total
 * length, the macro count and one offset per macro. Each macro block holds an action count and
 * four bytes per action. Only the delay bytes, kind and code of an action are written.
 */
#include "kavrel/macros/macro_image.h"

#include "kavrel/device/protocol.h"
#include "kavrel/os/diag.h"

#include <mutex>

namespace kavrel::macros {

namespace {
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::size_t v) {
    b[at] = std::uint8_t(v & 0xFF);
    b[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}
} // namespace

std::vector<std::uint8_t> buildImage(const std::vector<std::vector<MacroAction>>& macros) {
    if (macros.empty()) return {};
    std::size_t total = 0;
    for (const auto& m : macros) total += m.size();
    const std::size_t n = macros.size();
    // Each macro costs two offset bytes plus a four-byte block header, and each action four bytes;
    // two macros of 3 and 1 actions give kImageHeader + 12 + 16.
    const std::size_t length = kImageHeader + 6 * n + 4 * total;
    std::vector<std::uint8_t> b(length, 0);
    b[0] = 0xAA;
    b[1] = 0x55;
    put16(b, 2, length);
    put16(b, 4, n);
    std::size_t at = kImageHeader + 2 * n;
    for (std::size_t i = 0; i < n; ++i) {
        put16(b, kImageHeader + 2 * i, at);
        // Only the first two of the block's four header bytes are written; the other two stay
        // zero.
        put16(b, at, macros[i].size());
        at += 4;
        for (const auto& a : macros[i]) {
            b[at++] = a.delayLow;
            b[at++] = a.delayHigh;
            b[at++] = a.kind;
            b[at++] = a.code;
        }
    }
    return b;
}

BuiltImage buildMacroImage(const MacroStore& store) {
    BuiltImage out;
    std::vector<std::vector<MacroAction>> macros;
    macros.reserve(store.count());
    for (std::size_t i = 0; i < store.count(); ++i) {
        LoadedMacro m = store.load(i);
        if (m.skipped)
            os::debugf("macros: macro %zu (%s): %zu records left out of the image", i, store.name(i).c_str(), m.skipped);
        out.skipped += m.skipped;
        macros.push_back(std::move(m.actions));
    }
    out.bytes = buildImage(macros);
    return out;
}

int sendImage(DeviceChannel& channel, std::uint8_t command, const std::vector<std::uint8_t>& image) {
    std::lock_guard lock(channel.TransactionLock());
    int begin = cmd::Begin(channel);
    int write = result::Done;
    if (begin == result::Done) {
        write = command == command::WriteRecoilData ? cmd::WriteRecoilData(channel, image.data(), image.size())
                                                     : cmd::WriteMacroImage(channel, image.data(), image.size());
    }
    // End runs even when Begin or the write failed, and the first non-Done result in the order
    // Begin, write, End is returned.
    int end = cmd::End(channel);
    for (int r : {begin, write, end})
        if (r != result::Done) return r;
    return result::Done;
}

Download downloadMacros(DeviceChannel& channel, const MacroStore& store, std::size_t capacityBytes) {
    Download d;
    BuiltImage image = buildMacroImage(store);
    if (image.bytes.empty()) {
        d.outcome = Download::Outcome::NothingToSend;
        return d;
    }
    d.length = image.bytes.size();
    if (d.length > capacityBytes) {
        d.outcome = Download::Outcome::TooLarge;
        // Example: an image 10 bytes over capacity gives 10 / 4 + 1 = 3 actions to remove, 12
        // bytes.
        d.actionsToRemove = unsigned((d.length - capacityBytes) / 4 + 1);
        return d;
    }
    d.result = sendImage(channel, command::WriteMacroImage, image.bytes);
    if (d.result != result::Done) {
        os::debugf("macros: image of %zu bytes not taken by the device (%d)", d.length, d.result);
        d.outcome = Download::Outcome::TransferFailed;
    }
    return d;
}

} // namespace kavrel::macros
