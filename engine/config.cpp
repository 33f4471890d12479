/*
 * Keeps the engine configuration as a tree of nodes, each holding NAME=value pairs, read from and
 * written to an INI-style text file. Node paths are first brought to one canonical form
 * (separators and case unified), so every lookup and insert agrees on the key. Loading starts from
 * the built-in defaults and lays the file over them. Comment lines stay attached to the section or
 * value after them, and those at the end of the file are kept too, so a save after a change writes
 * them back. One session-wide tree is loaded once on first use, can be reloaded under a mutex, and
 * feeds the alias lookups under \DATABASES.
 */
#include "engine/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "engine/errors.h"
#include "engine/fileio.h"

namespace engine {
namespace {

// Only ASCII a-z are changed; other bytes, including those of UTF-8 sequences, pass through as
// they are.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Strips spaces, tabs and carriage returns at both ends; the CR is what lets a file with CRLF line
// ends read like one with LF.
std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

// A line of the file as an error message quotes it: control characters
// (a binary file read as text) made readable, a long line cut.
std::string shownLine(std::string_view line) {
    // A quoted line is at most 60 bytes of the original; on a longer one, trailing UTF-8
    // continuation bytes are dropped, then the lead byte before them, so "..." never follows half
    // a character. The opening quote stops the loop.
    constexpr std::size_t kShown = 60;
    std::string out = "\"" + shownControls(line.substr(0, kShown));
    if (line.size() > kShown) {
        // Cut on a character boundary.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
        out += "...";
    }
    return out + "\"";
}

}  // namespace

// Splits on both '\' and '/', drops empty parts, and trims and uppercases each remaining part.
// Example: "system//formats/ date " gives "\SYSTEM\FORMATS\DATE". An empty path, or one made only
// of separators, gives "\", the root.
std::string canonicalNode(std::string_view node) {
    std::string out;
    std::string part;
    auto flush = [&] {
        if (!part.empty()) {
            out.push_back('\\');
            out += upper(trim(part));
        }
        part.clear();
    };
    for (char c : node) {
        if (c == '\\' || c == '/')
            flush();
        else
            part.push_back(c);
    }
    flush();
    return out.empty() ? "\\" : out;
}

// The values load() starts from, so a file needs only the entries it changes. Nodes are stored in
// the order first set here, and save() writes them in that order, ahead of any node that only the
// file adds.
ConfigTree ConfigTree::defaults() {
    ConfigTree t;
    t.setValue("\\SYSTEM\\INIT", "DEFAULT DRIVER", "PARADOX");
    t.setValue("\\SYSTEM\\INIT", "LANGDRIVER", "936");
    t.setValue("\\SYSTEM\\FORMATS\\DATE", "SEPARATOR", "-");
    t.setValue("\\SYSTEM\\FORMATS\\DATE", "MODE", "2");
    t.setValue("\\SYSTEM\\FORMATS\\DATE", "FOURDIGITYEAR", "TRUE");
    t.setValue("\\SYSTEM\\FORMATS\\DATE", "LEADINGZEROM", "TRUE");
    t.setValue("\\SYSTEM\\FORMATS\\DATE", "LEADINGZEROD", "TRUE");
    t.setValue("\\SYSTEM\\FORMATS\\TIME", "TWELVEHOUR", "FALSE");
    t.setValue("\\SYSTEM\\FORMATS\\TIME", "AMSTRING", "AM");
    t.setValue("\\SYSTEM\\FORMATS\\TIME", "PMSTRING", "PM");
    t.setValue("\\SYSTEM\\FORMATS\\TIME", "SECONDS", "TRUE");
    t.setValue("\\SYSTEM\\FORMATS\\TIME", "MILSECONDS", "FALSE");
    t.setValue("\\DRIVERS\\PARADOX\\INIT", "LANGDRIVER", "936");
    t.setValue("\\DRIVERS\\PARADOX\\INIT", "TYPE", "FILE");
    t.setValue("\\DRIVERS\\PARADOX\\TABLE CREATE", "LEVEL", "7");
    t.setValue("\\DRIVERS\\PARADOX\\TABLE CREATE", "BLOCK SIZE", "4096");
    t.setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", "936");
    t.setValue("\\DRIVERS\\DBASE\\INIT", "TYPE", "FILE");
    t.setValue("\\DRIVERS\\DBASE\\TABLE CREATE", "LEVEL", "5");
    t.setValue("\\DRIVERS\\SQLITE\\INIT", "TYPE", "SERVER");
    t.setValue("\\DRIVERS\\SQLITE\\INIT", "LANGDRIVER", "UTF-8");
    t.setValue("\\DRIVERS\\PGSQL\\INIT", "TYPE", "SERVER");
    t.setValue("\\DRIVERS\\PGSQL\\INIT", "LANGDRIVER", "UTF-8");
    return t;
}

// A missing file is not an error: the defaults alone are returned. Any other stat failure, a
// folder or a non-regular file raises OpenFailed.
ConfigTree ConfigTree::load(const std::string& path) {
    ConfigTree t = defaults();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return t;
        fail(status::OpenFailed, path, std::string("cannot read the configuration file: ") + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) fail(status::OpenFailed, path, "this is a folder, not a configuration file");
    if (!S_ISREG(st.st_mode)) fail(status::OpenFailed, path, "this is not a regular file, so it cannot be a configuration file");
    const auto bytes = io::readFile(path);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Editors of some systems begin a UTF-8 file with a byte-order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Others save "Unicode" text as UTF-16, which cannot be read line by line here.
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
        fail(status::Corrupt, path, "the file is written in UTF-16; save it as UTF-8 text");
    // Room for every section at once: a file of many aliases is read
    // without moving its nodes again and again.
    std::size_t sections = 1;
    // Counts "\n[" as the start of a later section; sections starts at 1 to cover a file that
    // begins with one. This only sizes the reservation, because `node` is taken again after every
    // section line.
    for (std::size_t at = text.find("\n["); at != std::string_view::npos; at = text.find("\n[", at + 2)) ++sections;
    t.nodes_.reserve(t.nodes_.size() + sections);
    t.nodeAt_.reserve(t.nodes_.size() + sections);
    Node* node = nullptr;
    std::vector<std::string> pending;  // comment lines waiting for the next item
    std::size_t lineNo = 0, pos = 0;
    // The <= reads a last line that has no newline; when the text ends in '\n', that final pass
    // sees an empty line and skips it.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (line.empty()) continue;
        // Only a whole line is a comment: a '#' after a value stays part of the value.
        if (line[0] == '#' || line[0] == ';') {
            pending.push_back(line);
            continue;
        }
        if (line.front() == '[') {
            // "[]" is rejected here; "[\]" or "[ / ]" pass this test but reduce to the root and
            // are rejected below.
            if (line.back() != ']' || line.size() < 3)
                fail(status::Corrupt, path, "line " + std::to_string(lineNo) + ": a section needs the form [\\NODE\\PATH]");
            const std::string canonical = canonicalNode(std::string_view(line).substr(1, line.size() - 2));
            if (canonical == "\\")
                fail(status::Corrupt, path, "line " + std::to_string(lineNo) + ": a section needs the form [\\NODE\\PATH]");
            // A section named twice, or one the defaults already hold, merges into the existing
            // node, and its comments are appended.
            node = &t.nodeFor(canonical);
            node->comments.insert(node->comments.end(), pending.begin(), pending.end());
            pending.clear();
            continue;
        }
        const std::size_t eq = line.find('=');
        // The key is what comes before the first '=', so a value may itself contain '='. A line
        // without '=' gives an empty key and fails, as does any item before the first section.
        const std::string key = eq == std::string::npos ? std::string() : upper(trim(std::string_view(line).substr(0, eq)));
        if (key.empty() || !node)
            fail(status::Corrupt, path,
                 "line " + std::to_string(lineNo) + ": expected NAME=value inside a [section], found " + shownLine(line));
        std::string value = trim(std::string_view(line).substr(eq + 1));
        // A key seen again overwrites the earlier value in its first position, so the last one in
        // the file wins.
        const std::size_t at = t.put(*node, key, std::move(value));
        if (!pending.empty()) {
            // valueComments grows only when a comment needs a slot, so it may be shorter than
            // values; save() checks the index for that reason.
            if (node->valueComments.size() < node->values.size()) node->valueComments.resize(node->values.size());
            auto& c = node->valueComments[at];
            c.insert(c.end(), pending.begin(), pending.end());
            pending.clear();
        }
    }
    // Comments after the last item belong to nothing else and are written back at the end of the
    // file.
    t.tail_ = std::move(pending);
    return t;
}

// Every node is written, defaults included, so the first save of a short file adds the default
// sections. A blank line separates sections, and each comment goes above what it was attached to.
// The text goes through a FileGroupWriter and is finished by commit().
void ConfigTree::save(const std::string& path) const {
    std::string text;
    bool first = true;
    for (const auto& n : nodes_) {
        if (!first) text += "\n";
        first = false;
        for (const auto& c : n.comments) text += c + "\n";
        text += "[" + n.path + "]\n";
        for (std::size_t i = 0; i < n.values.size(); ++i) {
            if (i < n.valueComments.size())
                for (const auto& c : n.valueComments[i]) text += c + "\n";
            text += n.values[i].first + "=" + n.values[i].second + "\n";
        }
    }
    if (!tail_.empty()) text += "\n";
    for (const auto& c : tail_) text += c + "\n";
    io::FileGroupWriter w;
    w.writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    w.commit();
}

bool ConfigTree::hasNode(std::string_view node) const { return find(canonicalNode(node)) != nullptr; }

// Removes the node and all nodes below it. The '\' check after the prefix keeps "\A\B" from taking
// "\A\BC". Indices shift after the erase, so nodeAt_ is rebuilt from scratch.
void ConfigTree::removeNode(std::string_view node) {
    const std::string base = canonicalNode(node);
    if (base == "\\") fail(status::InvalidArgument, {}, "the root of the configuration cannot be removed");
    std::erase_if(nodes_, [&](const Node& n) {
        return n.path == base || (n.path.size() > base.size() && n.path.compare(0, base.size(), base) == 0 &&
                                  n.path[base.size()] == '\\');
    });
    nodeAt_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) nodeAt_.emplace(nodes_[i].path, i);
}

// Takes a path already made canonical; nodeAt_ maps it to an index into nodes_.
ConfigTree::Node* ConfigTree::find(const std::string& canonical) {
    const auto it = nodeAt_.find(canonical);
    return it == nodeAt_.end() ? nullptr : &nodes_[it->second];
}

const ConfigTree::Node* ConfigTree::find(const std::string& canonical) const {
    const auto it = nodeAt_.find(canonical);
    return it == nodeAt_.end() ? nullptr : &nodes_[it->second];
}

// The new entry gets index nodes_.size(), the slot the push_back then fills. The returned
// reference is only good until the next node is added.
ConfigTree::Node& ConfigTree::nodeFor(const std::string& canonical) {
    const auto [it, added] = nodeAt_.try_emplace(canonical, nodes_.size());
    if (added) nodes_.push_back(Node{canonical, {}, {}, {}, {}});
    return nodes_[it->second];
}

// Returns values.size() for a key that is absent. The valueAt index is used once it exists; until
// then this is a linear scan.
std::size_t ConfigTree::placeOf(const Node& n, const std::string& key) {
    if (!n.valueAt.empty()) {
        const auto it = n.valueAt.find(key);
        return it == n.valueAt.end() ? n.values.size() : it->second;
    }
    for (std::size_t i = 0; i < n.values.size(); ++i)
        if (n.values[i].first == key) return i;
    return n.values.size();
}

// The index is built in one go when the 17th value arrives and is then kept up to date on each
// append. The returned position is the existing slot, or the old size for a new pair.
std::size_t ConfigTree::put(Node& n, const std::string& key, std::string value) {
    constexpr std::size_t kIndexFrom = 16;
    const std::size_t at = placeOf(n, key);
    if (at < n.values.size()) {
        n.values[at].second = std::move(value);
        return at;
    }
    n.values.emplace_back(key, std::move(value));
    if (!n.valueAt.empty())
        n.valueAt.emplace(key, at);
    else if (n.values.size() > kIndexFrom)
        for (std::size_t i = 0; i < n.values.size(); ++i) n.valueAt.emplace(n.values[i].first, i);
    return at;
}

// The name is trimmed and uppercased as keys are; the value comes back with its case unchanged.
// nullopt for an absent node or key.
std::optional<std::string> ConfigTree::value(std::string_view node, std::string_view name) const {
    const Node* n = find(canonicalNode(node));
    if (!n) return std::nullopt;
    const std::size_t at = placeOf(*n, upper(trim(name)));
    if (at == n->values.size()) return std::nullopt;
    return n->values[at].second;
}

// Rejects an empty key, a key with '=' (a reload would split it elsewhere), the root node, and
// values with line breaks, since the file holds one item per line. A missing node is created.
// Leading or trailing spaces in a value stay in memory but are trimmed by the next load.
void ConfigTree::setValue(std::string_view node, std::string_view name, std::string value) {
    const std::string path = canonicalNode(node);
    const std::string key = upper(trim(name));
    if (key.empty() || key.find('=') != std::string::npos || path == "\\")
        fail(status::InvalidArgument, {}, "configuration value \"" + std::string(name) + "\" of node " + path + " cannot be set");
    for (char c : value)
        if (c == '\n' || c == '\r') fail(status::InvalidArgument, {}, "configuration values are one line of text");
    put(nodeFor(path), key, std::move(value));
}

// A copy, in file order; empty when the node is absent.
std::vector<std::pair<std::string, std::string>> ConfigTree::values(std::string_view node) const {
    const Node* n = find(canonicalNode(node));
    return n ? n->values : std::vector<std::pair<std::string, std::string>>{};
}

// Returns the names one level below `node`, in first-seen order and without repeats, even when
// only deeper nodes exist: "\DATABASES\X\DB INFO" yields "X" under \DATABASES. The added '\' keeps
// "\DATABASES" from matching "\DATABASESX". The views in `seen` point into nodes_, which this call
// does not change.
std::vector<std::string> ConfigTree::children(std::string_view node) const {
    std::string base = canonicalNode(node);
    if (base != "\\") base += "\\";
    std::vector<std::string> out;
    std::unordered_set<std::string_view> seen;
    for (const auto& n : nodes_) {
        if (n.path.size() <= base.size() || n.path.compare(0, base.size(), base) != 0) continue;
        const std::string_view rest = std::string_view(n.path).substr(base.size());
        const std::string_view child = rest.substr(0, rest.find('\\'));
        if (seen.insert(child).second) out.emplace_back(child);
    }
    return out;
}

// Checked in this order; empty variables are skipped. The last fallback is relative to the current
// directory.
std::string configPath() {
    if (const char* p = std::getenv("CORVANE_ENGINE_CONFIG"); p && *p) return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/corvane/engine.cfg";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/corvane/engine.cfg";
    return "engine.cfg";
}

namespace {
ConfigTree& sessionTree() {
    static ConfigTree tree;
    return tree;
}
std::once_flag g_sessionOnce;
}  // namespace

std::mutex& sessionConfigMutex() {
    static std::mutex m;
    return m;
}

ConfigTree& sessionConfig() {
    // If load() throws, call_once leaves the flag unset, so the next call tries again.
    std::call_once(g_sessionOnce, [] { sessionTree() = ConfigTree::load(configPath()); });
    return sessionTree();
}

void saveSessionConfig() { sessionConfig().save(configPath()); }

// Forcing the one-time load first keeps call_once from later overwriting the tree assigned here.
// The file is read outside the lock, so a failed read throws before the current tree is touched.
void reloadSessionConfig() {
    (void)sessionConfig();
    ConfigTree fresh = ConfigTree::load(configPath());
    std::lock_guard lock(sessionConfigMutex());
    sessionTree() = std::move(fresh);
}

// Matches defaults() in values, with comments for the reader. exampleDir becomes the PATH of the
// EXAMPLE alias; the commented SQLite and PostgreSQL aliases stay comments and load as the file's
// trailing comments.
std::string defaultConfigText(const std::string& exampleDir) {
    std::string t;
    t += "# Engine configuration of Corvane and Tarvesk.\n";
    t += "#\n";
    t += "# Each [section] is a node of the configuration tree; the lines below it\n";
    t += "# are NAME=value. Lines starting with # or ; are comments and are kept\n";
    t += "# when a program changes a value. The file is found through the\n";
    t += "# environment variable CORVANE_ENGINE_CONFIG, else at\n";
    t += "# $XDG_CONFIG_HOME/corvane/engine.cfg (or ~/.config/corvane/engine.cfg).\n";
    t += "\n# The driver of new desktop tables (PARADOX or DBASE) and the code page of\n";
    t += "# texts when a table or driver names none.\n";
    t += "[\\SYSTEM\\INIT]\nDEFAULT DRIVER=PARADOX\nLANGDRIVER=936\n";
    t += "\n# How dates and times are written as text. MODE: 0 month-day-year,\n";
    t += "# 1 day-month-year, 2 year-month-day.\n";
    t += "[\\SYSTEM\\FORMATS\\DATE]\nSEPARATOR=-\nMODE=2\nFOURDIGITYEAR=TRUE\nLEADINGZEROM=TRUE\nLEADINGZEROD=TRUE\n";
    t += "\n[\\SYSTEM\\FORMATS\\TIME]\nTWELVEHOUR=FALSE\nAMSTRING=AM\nPMSTRING=PM\nSECONDS=TRUE\nMILSECONDS=FALSE\n";
    t += "\n# The desktop drivers. LANGDRIVER is the code page of tables that do not\n";
    t += "# name their own (936 GBK, 1252 Western, UTF-8 ...).\n";
    t += "[\\DRIVERS\\PARADOX\\INIT]\nLANGDRIVER=936\nTYPE=FILE\n";
    t += "\n[\\DRIVERS\\PARADOX\\TABLE CREATE]\nLEVEL=7\nBLOCK SIZE=4096\n";
    t += "\n[\\DRIVERS\\DBASE\\INIT]\nLANGDRIVER=936\nTYPE=FILE\n";
    t += "\n[\\DRIVERS\\DBASE\\TABLE CREATE]\nLEVEL=5\n";
    t += "\n# The SQL server drivers; their texts travel as UTF-8.\n";
    t += "[\\DRIVERS\\SQLITE\\INIT]\nTYPE=SERVER\nLANGDRIVER=UTF-8\n";
    t += "\n[\\DRIVERS\\PGSQL\\INIT]\nTYPE=SERVER\nLANGDRIVER=UTF-8\n";
    t += "\n# Aliases. A folder of Paradox and dBASE tables:\n";
    t += "[\\DATABASES\\EXAMPLE\\DB INFO]\nTYPE=STANDARD\nPATH=" + exampleDir + "\n";
    t += "\n[\\DATABASES\\EXAMPLE\\DB OPEN]\nDEFAULT DRIVER=PARADOX\n";
    t += "\n# An SQLite database file (remove the leading # to use it):\n";
    t += "# [\\DATABASES\\SHOP\\DB INFO]\n# TYPE=SQLITE\n# PATH=/srv/data/shop.sqlite\n";
    t += "#\n# A PostgreSQL database; the password is asked when the alias is opened:\n";
    t += "# [\\DATABASES\\ACCOUNTS\\DB INFO]\n# TYPE=PGSQL\n";
    t += "# [\\DATABASES\\ACCOUNTS\\DB OPEN]\n# SERVER NAME=localhost\n# DATABASE NAME=accounts\n";
    t += "# USER NAME=clerk\n# SQLPASSTHRU MODE=SHARED AUTOCOMMIT\n";
    return t;
}

// Returns false and leaves an existing file alone. A bare file name uses "." as its folder.
bool writeDefaultConfigFile(const std::string& path) {
    if (io::fileExists(path)) return false;
    namespace fs = std::filesystem;
    const fs::path file(path);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) fail(status::WriteFailed, folder.string(), "cannot create the configuration folder: " + ec.message());
    const fs::path example = folder / "tables";
    fs::create_directories(example, ec);
    // The tables folder is given as an absolute, normalized path, so the alias resolves the same
    // from any working directory.
    const std::string text = defaultConfigText(fs::absolute(example, ec).lexically_normal().string());
    io::FileGroupWriter w;
    w.writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    w.commit();
    return true;
}

std::vector<std::string> aliasNames(const ConfigTree& tree) { return tree.children("\\DATABASES"); }

// The alias is trimmed and uppercased; a name with '\' or '/' is refused so it cannot reach
// outside its own node. DB INFO values are taken first and DB OPEN only adds keys not already
// there, so TYPE set in both comes from DB INFO. The map is sorted by key.
std::optional<std::map<std::string, std::string>> aliasParams(const ConfigTree& tree, std::string_view alias) {
    const std::string name = upper(trim(alias));
    if (name.empty() || name.find_first_of("\\/") != std::string::npos) return std::nullopt;
    const std::string base = "\\DATABASES\\" + name;
    if (!tree.hasNode(base + "\\DB INFO") && !tree.hasNode(base + "\\DB OPEN")) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : tree.values(base + "\\DB INFO")) out[k] = v;
    for (const auto& [k, v] : tree.values(base + "\\DB OPEN")) out.try_emplace(k, v);
    return out;
}

}  // namespace engine
