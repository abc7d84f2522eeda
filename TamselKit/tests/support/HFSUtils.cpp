/*
 * Runs the hfsutils commands in a directory of their own and turns what they print or export into
 * values that tests can compare with a Volume. The commands act on the current volume, so format
 * or mount has to come before import, exportFiles or listing. Names go out as Mac OS Roman bytes
 * and come back decoded, while files travel both ways as MacBinary. expectMatchesListing joins the
 * two sides: it flattens the volume's tree into paths and checks them against the parsed output of
 * hls.
 */
#include "support/HFSUtils.h"

#include "bytes/MacRoman.h"
#include "wrappers/MacBinary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

namespace tamsel::testing {

namespace {

RunOptions optionsFor(const std::filesystem::path& home) {
    RunOptions options;
    options.cwd = home;
    options.env["HOME"] = home.string();
    return options;
}

std::string macRoman(const std::string& utf8) {
    Bytes bytes = MacRoman::bytes(utf8);
    return std::string(bytes.begin(), bytes.end());
}

std::string fromMacRoman(const std::string& raw) {
    return MacRoman::string(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
}

// The map points into the tree, so the tree must outlive it. Folders reached here must have their
// children set, since these are dereferenced at once. If two entries share a path, the later one
// replaces the earlier.
void collectPaths(const DiskNode& folder, const std::string& prefix,
                  std::map<std::string, const DiskNode*>& out) {
    for (const DiskNode& child : *folder.children) {
        std::string path = prefix + child.name;
        out[path] = &child;
        if (child.isFolder) collectPaths(child, path + "/", out);
    }
}

std::map<std::string, const DiskNode*> nodesByPath(const DiskNode& root) {
    std::map<std::string, const DiskNode*> out;
    collectPaths(root, "", out);
    return out;
}

// hls shows recent dates as "Mon dd hh:mm" in local time (UTC in the tests).
std::string hlsDate(std::optional<Date> date) {
    if (!date) return "";
    std::time_t t = date->time_since_epoch().count();
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    // %e pads the day with a space, so the text keeps the fixed 12 characters that parseEntry cuts
    // out, as in "Dec  7 10:17".
    std::strftime(text, sizeof text, "%b %e %H:%M", &tm);
    return text;
}

} // namespace

RunResult HFSUtils::ok(const std::vector<std::string>& argv) const {
    return runOk(argv, optionsFor(dir()));
}

RunResult HFSUtils::tryRun(const std::vector<std::string>& argv) const {
    return run(argv, optionsFor(dir()));
}

std::filesystem::path HFSUtils::format(const std::string& file, const std::string& label,
                                       std::int64_t kilobytes) const {
    auto path = dir() / file;
    std::filesystem::remove(path);
    { std::ofstream(path, std::ios::binary); }
    // resize_file needs an existing file, hence the empty one made just before. The added bytes
    // read as zeros; 800 kilobytes give 819,200 bytes.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(kilobytes) * 1024);
    ok({"hformat", "-l", macRoman(label), path.string()});
    return path;
}

void HFSUtils::mount(const std::filesystem::path& image, int partition) const {
    std::vector<std::string> argv{"hmount", image.string()};
    // A negative partition leaves the argument out and the choice to hmount; 0 and above are
    // passed on as given.
    if (partition >= 0) argv.push_back(std::to_string(partition));
    ok(argv);
}

void HFSUtils::import(const std::vector<MacFile>& files,
                      const std::vector<std::string>& folder) const {
    // The counter is shared by all instances in the process, so each call gets a directory number
    // not used by an earlier call.
    static int batch = 0;
    auto source = dir() / ("import-" + std::to_string(++batch));
    std::filesystem::create_directory(source);
    std::vector<std::string> argv{"hcopy", "-m"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto path = source / ("in-" + std::to_string(i) + ".bin");
        writeFile(path, MacBinary::encode(files[i]));
        argv.push_back(path.string());
    }
    // The closing colon marks the destination as a folder: {"a", "b"} gives ":a:b:". The root is
    // already ":" and gets no second colon.
    argv.push_back(hfsPath(folder) + (folder.empty() ? "" : ":"));
    ok(argv);
}

std::map<std::string, MacFile> HFSUtils::exportFiles(const std::vector<std::string>& folder,
                                                     const std::vector<std::string>& names) const {
    static int batch = 0;
    auto target = dir() / ("export-" + std::to_string(++batch));
    std::filesystem::create_directory(target);
    std::vector<std::string> argv{"hcopy", "-m"};
    for (const auto& name : names) {
        auto path = folder;
        path.push_back(name);
        argv.push_back(hfsPath(path));
    }
    argv.push_back(target.string() + "/");
    ok(argv);
    std::map<std::string, MacFile> files;
    // Results are keyed by the name inside each MacBinary file, so the host file names hcopy picks
    // don't matter. A file that can't be decoded fails the test but doesn't stop the rest from
    // being returned.
    for (const auto& entry : std::filesystem::directory_iterator(target)) {
        auto file = MacBinary::decode(readFile(entry.path()));
        if (!file) {
            ADD_FAILURE() << "hcopy wrote no MacBinary file: " << entry.path();
            continue;
        }
        files[file->name] = *file;
    }
    return files;
}

std::string HFSUtils::hfsPath(const std::vector<std::string>& names) {
    std::string path;
    for (const auto& name : names)
        path += ":" + macRoman(name);
    return path.empty() ? ":" : path;
}

namespace {

// A cursor over one line of `hls -1aRilN`.
struct LineReader {
    // A reference, so the line must outlive the reader.
    const std::string& line;
    std::size_t at = 0;

    void spaces() {
        while (at < line.size() && line[at] == ' ')
            ++at;
    }
    std::string take(std::size_t n) {
        // Throws std::out_of_range once the cursor is past the end of the line; listing catches
        // that and reports the line.
        std::string s = line.substr(at, n);
        at += n;
        return s;
    }
    std::int64_t number() {
        spaces();
        std::size_t end = at;
        while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
            ++end;
        if (end == at) throw std::runtime_error("no number");
        std::int64_t n = std::stoll(line.substr(at, end - at));
        at = end;
        return n;
    }
};

// "    17 f  TEXT/ttxt       700      3000 Dec 17 10:17 Read Me" or
// "    16 d          2 items             Dec 17 10:17 Documents".
std::pair<std::string, HlsEntry> parseEntry(const std::string& line) {
    // For the file line above, number() gives 17, then one space, "f " and another space are
    // taken, which leaves the cursor on "TEXT".
    LineReader r{line};
    HlsEntry e;
    e.id = static_cast<std::uint32_t>(r.number());
    r.take(1);
    std::string kind = r.take(2);
    r.take(1);
    e.isFolder = kind[0] == 'd';
    if (e.isFolder) {
        e.items = r.number();
        r.take(e.items == 1 ? 5 : 6); // " item" or " items"
    } else {
        e.type = fromMacRoman(r.take(4));
        r.take(1);
        e.creator = fromMacRoman(r.take(4));
        e.resourceSize = r.number();
        e.dataSize = r.number();
    }
    r.spaces();
    e.date = r.take(12);
    // Exactly one space is dropped, not a run of them, so a name that begins with spaces stays
    // whole.
    r.take(1);
    return {fromMacRoman(line.substr(r.at)), e};
}

} // namespace

std::map<std::string, HlsEntry> HFSUtils::listing() const {
    std::string text = ok({"hls", "-1aRilN"}).outText();
    std::map<std::string, HlsEntry> result;
    // Entries listed before the first folder line belong to the root and get no prefix.
    std::string folder;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        if (line.front() == ':' && line.back() == ':') {
            // ":a:b:" starts the listing of folder a/b.
            std::string inner = line.substr(1, line.size() - 2);
            // An HFS name can't contain a colon, so each one here is a separator. This yields the
            // same "a/b/" prefixes that collectPaths builds.
            std::replace(inner.begin(), inner.end(), ':', '/');
            folder = fromMacRoman(inner) + "/";
            continue;
        }
        try {
            auto [name, entry] = parseEntry(line);
            result[folder + name] = entry;
        } catch (const std::exception&) {
            ADD_FAILURE() << "unexpected hls line: " << line;
        }
    }
    return result;
}

// Every path, id, kind, size and code of the tree matches `hls` of the same volume.
void expectMatchesListing(const Volume& volume, const HFSUtils& hfs) {
    auto listing = hfs.listing();
    auto nodes = nodesByPath(volume.root());
    std::vector<std::string> listed, read;
    for (const auto& [path, _] : listing)
        listed.push_back(path);
    for (const auto& [path, _] : nodes)
        read.push_back(path);
    // Both maps are sorted by path, so equal sets give equal lists. A mismatch returns from the
    // function here, which is why nodes.at below always finds its path.
    ASSERT_EQ(read, listed);
    for (const auto& [path, e] : listing) {
        SCOPED_TRACE(path);
        const DiskNode& node = *nodes.at(path);
        EXPECT_EQ(node.isFolder, e.isFolder);
        EXPECT_EQ(node.id, (e.isFolder ? "d" : "f") + std::to_string(e.id));
        if (e.isFolder) {
            EXPECT_EQ(static_cast<std::int64_t>(node.children->size()), e.items);
            EXPECT_EQ(hlsDate(node.modified), e.date);
            EXPECT_EQ(node.dataSize + node.resourceSize, 0);
        } else {
            EXPECT_FALSE(node.children);
            EXPECT_EQ(node.dataSize, e.dataSize);
            EXPECT_EQ(node.resourceSize, e.resourceSize);
            EXPECT_EQ(node.type()->description(), e.type);
            EXPECT_EQ(node.creator()->description(), e.creator);
        }
    }
}

} // namespace tamsel::testing
