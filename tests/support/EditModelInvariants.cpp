/*
 * Recomputes what a ZovEditModel caches or cross-references and reports each disagreement, and
 * turns the model into text for comparing whole states. checkInvariants goes from groups and
 * dividers to live samples, then through the groups' index lists, and last to the filter,
 * selection and anchor, gathering failures instead of stopping at the first. describeModel writes
 * definitions, groups and samples as one line each in a fixed order, and pictureDiff relies on
 * that to name the lines that changed.
 */
#include "support/EditModelInvariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace tw6::test {

using ui::zovedit::logic::BandIndex;
using ui::zovedit::logic::FilterState;
using ui::zovedit::logic::measurementUsable;
using ui::zovedit::logic::ZChip;
using ui::zovedit::logic::ZovEditModel;

namespace {

// Seventeen significant digits bring back any finite double exactly, so two values that differ at
// all differ in the picture: 0.1 reads 0.10000000000000001. The longest result, 24 characters,
// fits the buffer.
std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

template <typename T>
std::string opt(const std::optional<T>& v) {
    // A dash keeps "no value" apart from a stored 0. Floating values go through num because
    // std::to_string stops at six decimals and would show 1e-7 as 0.000000.
    if (!v) return "-";
    if constexpr (std::is_floating_point_v<T>) return num(*v);
    else return std::to_string(*v);
}

std::string hash(const std::optional<fmt::Hash128>& h) {
    if (!h) return "-";
    std::string out;
    char buf[3];
    for (std::uint8_t b : *h) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

void describeDefs(std::ostringstream& out, const char* what, const std::vector<ZovEditModel::NamedDef>& defs) {
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const auto& d = defs[i];
        // The position is part of the line because samples refer to channels and articulations by
        // position, so two different definitions that trade places show up as changed lines.
        out << what << " " << i << ": id " << d.id << " '" << d.name << "' source " << d.sourceIndex << " room "
            << d.storedRoom << " kind " << opt(d.storedKind) << " level " << opt(d.storedLevel) << " edited "
            << opt(d.editedLevel) << " editorKind " << opt(d.editorKind) << " shown " << d.shown << "\n";
    }
}

}  // namespace

std::vector<std::string> checkInvariants(const ZovEditModel& m) {
    std::vector<std::string> broken;
    auto fail = [&](const std::string& s) { broken.push_back(s); };

    // Groups.
    if (m.bandIds.size() != m.bands.size()) fail("bandIds and bands differ in size");
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < m.bands.size(); ++i) {
        if (i < m.bandIds.size() && m.bandIds[i] != m.bands[i].id) fail("bandIds[" + std::to_string(i) + "] is not the group's id");
        if (!ids.insert(m.bands[i].id).second) fail("group id " + std::to_string(m.bands[i].id) + " twice");
        if (m.bands[i].id >= m.nextBandId) fail("group id " + std::to_string(m.bands[i].id) + " not below nextBandId");
    }
    if (m.impulses.size() != m.bands.size()) fail("impulse cache size differs from the group count");
    for (std::size_t i = 0; i < m.bands.size() && i < m.impulses.size(); ++i) {
        // NaN is unequal even to itself, so a cached NaN beside a group's NaN needs its own test
        // to count as equal.
        if (!(m.impulses[i] == m.bands[i].impulse) && !(std::isnan(m.impulses[i]) && std::isnan(m.bands[i].impulse)))
            fail("impulse cache differs at group " + std::to_string(i));
    }
    // Five groups have four dividers between them. No groups must be a case of its own, since 0 -
    // 1 in std::size_t wraps to a huge count.
    const std::size_t wantBounds = m.bands.empty() ? 0 : m.bands.size() - 1;
    if (m.bounds.size() != wantBounds) {
        fail("bounds: " + std::to_string(m.bounds.size()) + " dividers for " + std::to_string(m.bands.size()) + " groups");
    }
    for (std::size_t i = 0; i < m.bounds.size(); ++i) {
        if (m.bounds[i] < 0 || m.bounds[i] > 127) fail("divider " + std::to_string(i) + " outside 0..127");
        // Up to 127 groups every divider rises strictly; beyond that they can
        // only stay level.
        if (i > 0) {
            // With 127 groups, neighbouring dividers 40, 40 fail; with 128 they pass, while 41, 40
            // fails in both cases.
            const bool strict = m.bands.size() <= 127;
            if (strict ? m.bounds[i] <= m.bounds[i - 1] : m.bounds[i] < m.bounds[i - 1])
                fail("divider " + std::to_string(i) + " out of order");
        }
    }

    // Live samples.
    if (m.liveCount != m.liveIndex.size()) {
        fail("liveCount " + std::to_string(m.liveCount) + " but " + std::to_string(m.liveIndex.size()) + " live uids");
    }
    for (const auto& [uid, index] : m.liveIndex) {
        if (index >= m.chips.size()) {
            fail("live uid " + std::to_string(uid) + " points past chips");
            continue;
        }
        const ZChip& c = m.chips[index];
        if (c.uid != uid) fail("live uid " + std::to_string(uid) + " points at chip of uid " + std::to_string(c.uid));
        // A sample names its group by id but its channel and articulation by position, so the
        // group is looked up and the other two are held against the sizes.
        if (m.bandPosition(c.band) < 0) fail("live uid " + std::to_string(uid) + " in unknown group " + std::to_string(c.band));
        if (c.channel >= m.channels.size()) fail("live uid " + std::to_string(uid) + " on a missing channel");
        if (c.articulation >= m.articulations.size()) fail("live uid " + std::to_string(uid) + " on a missing articulation");
        if (c.positionKey >= m.nextPositionKey) fail("live uid " + std::to_string(uid) + " key not below nextPositionKey");
        const bool needs = !measurementUsable(c.measurement);
        // Compares both ways, catching a live sample missing from `attention` as well as one that
        // should have left it. The loop after this finds uids there that are not live at all.
        if (needs != (m.attention.count(uid) != 0)) fail("attention wrong for uid " + std::to_string(uid));
    }
    for (std::uint64_t uid : m.attention) {
        if (!m.isLive(uid)) fail("attention holds uid " + std::to_string(uid) + " that is not live");
    }
    // Goes through all chips, removed ones included: a uid stays taken after its sample is gone,
    // so that a new sample cannot get one that an undo may bring back.
    for (const ZChip& c : m.chips) {
        if (c.uid >= m.nextUid) fail("uid " + std::to_string(c.uid) + " not below nextUid");
    }

    // Indexes: every alive entry is a live sample of this group, listed under
    // its own keys, and every live sample has exactly one.
    std::map<std::uint32_t, int> aliveEntries;  // chip index -> alive entries
    // The alive entries are counted across all groups, which lets the loops after this one find a
    // sample that is alive in two of them.
    for (const auto& band : m.bands) {
        const BandIndex& idx = band.index;
        for (const auto& [listKey, list] : idx.lists) {
            const std::string where = "group " + std::to_string(band.id) + " list " + std::to_string(listKey);
            if (list.chipIndices.size() != list.keys.size() || list.alive.size() != list.keys.size())
                fail(where + ": parallel vectors differ in size");
            if (list.aliveBits.tree.size() != list.keys.size()) fail(where + ": tree size differs from keys");
            // std::is_sorted lets equal neighbours through, so std::adjacent_find looks for those:
            // 3, 5, 5 passes the first and is caught by the second.
            if (!std::is_sorted(list.keys.begin(), list.keys.end()) ||
                std::adjacent_find(list.keys.begin(), list.keys.end()) != list.keys.end())
                fail(where + ": keys not strictly ascending");
            std::int32_t running = 0;
            for (std::size_t i = 0; i < list.alive.size(); ++i) {
                running += list.alive[i] ? 1 : 0;
                // `running` recounts the flags one by one: for flags 1, 0, 1 the tree must give 1,
                // 1, 2. The first wrong prefix ends the walk of this list, so later messages on
                // its live count or its samples can follow from that one.
                if (i < list.aliveBits.tree.size() && list.aliveBits.prefix(i + 1) != running) {
                    fail(where + ": prefix count wrong at " + std::to_string(i + 1));
                    break;
                }
                if (list.keys[i] > idx.maxKey) fail(where + ": key above maxKey");
                if (!list.alive[i]) continue;
                const std::uint32_t ci = list.chipIndices[i];
                ++aliveEntries[ci];
                if (ci >= m.chips.size()) {
                    fail(where + ": alive entry past chips");
                    continue;
                }
                const ZChip& c = m.chips[ci];
                // Being live is not enough: the uid must lead back to this very chip, as another
                // chip could hold the same uid.
                auto live = m.liveIndex.find(c.uid);
                if (live == m.liveIndex.end() || live->second != ci)
                    fail(where + ": alive entry for chip " + std::to_string(ci) + " that is not live");
                if (c.band != band.id) fail(where + ": alive entry for a sample of group " + std::to_string(c.band));
                if (BandIndex::listKey(c.channel, c.articulation) != listKey)
                    fail(where + ": alive entry under another list key than its sample's");
                if (c.positionKey != list.keys[i]) fail(where + ": alive entry under another position key");
            }
            if (static_cast<std::int32_t>(list.aliveBits.live) != running) fail(where + ": live count wrong");
        }
    }
    for (const auto& [uid, index] : m.liveIndex) {
        auto it = aliveEntries.find(index);
        // None means that the sample has dropped out of its group's rows; two can mean that a move
        // or an undo left its old entry alive.
        const int n = it == aliveEntries.end() ? 0 : it->second;
        if (n != 1) fail("live uid " + std::to_string(uid) + " alive in " + std::to_string(n) + " columns");
    }
    for (const auto& [index, n] : aliveEntries) {
        if (index < m.chips.size() && !m.isLive(m.chips[index].uid)) fail("a tombstone is alive in a column");
    }

    // References.
    if (m.filter.channel < -1 || m.filter.channel >= static_cast<std::int64_t>(m.channels.size())) fail("channel filter out of range");
    // The size is cast to a signed type because a filter of -1 turned unsigned would exceed any
    // size. With no articulations, -1 is the only value that passes.
    if (m.filter.articulation < -1 || m.filter.articulation >= static_cast<std::int64_t>(m.articulations.size()))
        fail("articulation filter out of range");
    for (std::uint64_t uid : m.selection) {
        if (!m.isLive(uid)) fail("selection holds uid " + std::to_string(uid) + " that is not live");
    }
    if (m.anchorUid != 0 && !m.isLive(m.anchorUid)) fail("anchor is not live");
    return broken;
}

std::string describeModel(const ZovEditModel& m) {
    std::ostringstream out;
    out << "name '" << m.name << "' drum " << int(m.drumType) << "\n";
    describeDefs(out, "channel", m.channels);
    describeDefs(out, "articulation", m.articulations);
    for (std::size_t i = 0; i < m.bands.size(); ++i) {
        const auto& b = m.bands[i];
        out << "group " << i << ": id " << b.id << " '" << b.name << "' impulse " << num(b.impulse) << " record "
            << (b.fileRecord ? std::to_string(b.fileRecord->band) : "-") << " rows";
        std::vector<std::uint32_t> rows;
        // The default filter and the widest range ask for all rows. They come as chip indices and
        // are written as uids, so the picture does not depend on where in `chips` a sample sits.
        b.index.slice(FilterState{}, 0, UINT32_MAX, rows);
        for (std::uint32_t r : rows) out << " " << m.chips[r].uid;
        out << "\n";
    }
    out << "bandIds";
    for (auto id : m.bandIds) out << " " << id;
    out << "\nbounds";
    for (int b : m.bounds) out << " " << b;
    out << "\nimpulses";
    for (double x : m.impulses) out << " " << num(x);
    out << "\n";
    std::vector<std::uint64_t> uids;
    for (const auto& [uid, index] : m.liveIndex) uids.push_back(uid);
    // Sorted so that two equal models give equal text however `liveIndex` happens to be ordered;
    // the attention uids are sorted below for the same reason.
    std::sort(uids.begin(), uids.end());
    out << "live " << m.liveCount << "\n";
    for (std::uint64_t uid : uids) {
        const ZChip& c = *m.liveChip(uid);
        const auto& me = c.measurement;
        out << "sample " << c.uid << " '" << c.name << "' ch " << c.channel << " art " << c.articulation << " group "
            << c.band << " key " << c.positionKey << " level " << num(c.level) << " meas " << me.status << me.ok
            << me.hasValue << me.cancelled << " " << num(me.level) << " " << me.onsetFrame << " " << num(me.window10Db)
            << " " << num(me.window25Db) << " " << num(me.window50Db) << " hash " << hash(c.contentHash) << " rooms "
            << c.roomLinks[0] << "," << c.roomLinks[1] << "," << c.roomLinks[2] << " lock " << c.sortLocked
            << " authored " << c.authored << " gain " << num(c.gain) << " tune " << num(c.tune) << " mute " << c.mute
            << " solo " << c.solo << " audio " << c.rate << "/" << c.bits << "/" << c.channels << "/" << c.frames
            << " range " << c.playbackStart << "-" << c.playbackEnd << " row " << c.sourceRow << " version "
            << c.audioVersion << "/" << c.savedAudioVersion << "\n";
    }
    std::vector<std::uint64_t> att(m.attention.begin(), m.attention.end());
    std::sort(att.begin(), att.end());
    out << "attention";
    for (auto u : att) out << " " << u;
    out << "\nfilter " << m.filter.channel << "," << m.filter.articulation << "\n";
    return out.str();
}

std::string pictureDiff(const std::string& expected, const std::string& actual) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const auto a = lines(expected);
    const auto b = lines(actual);
    std::multiset<std::string> inA(a.begin(), a.end());
    std::multiset<std::string> inB(b.begin(), b.end());
    std::string diff;
    // Lines are matched by their text and not by place, so one that is added does not mark all
    // that follow: A, B, C against A, C, D gives "- B" and "+ D".
    for (const auto& line : a) {
        if (inB.count(line) == 0) diff += "- " + line + "\n";
    }
    for (const auto& line : b) {
        if (inA.count(line) == 0) diff += "+ " + line + "\n";
    }
    // Same lines in another order (rows of a group are one line, so this
    // means definitions or samples changed places).
    if (diff.empty() && a != b) diff = "same lines in another order\n";
    return diff;
}

}  // namespace tw6::test
