#include "engine/config.h"

#include <cstdlib>
#include <mutex>

#include "engine/errors.h"
#include "engine/fileio.h"

namespace engine {
namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

}  // namespace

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

ConfigTree ConfigTree::defaults() {
    ConfigTree t;
    t.setValue("\\SYSTEM\\INIT", "DEFAULT DRIVER", "PARADOX");
    t.setValue("\\SYSTEM\\INIT", "LANGDRIVER", "936");
    t.setValue("\\DRIVERS\\PARADOX\\INIT", "LANGDRIVER", "936");
    t.setValue("\\DRIVERS\\PARADOX\\TABLE CREATE", "LEVEL", "7");
    t.setValue("\\DRIVERS\\PARADOX\\TABLE CREATE", "BLOCK SIZE", "4096");
    return t;
}

ConfigTree ConfigTree::load(const std::string& path) {
    ConfigTree t = defaults();
    if (!io::fileExists(path)) return t;
    const auto bytes = io::readFile(path);
    const std::string text(bytes.begin(), bytes.end());
    std::string node;
    std::size_t lineNo = 0, pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3)
                fail(status::Corrupt, path, "line " + std::to_string(lineNo) + ": a section needs the form [\\NODE\\PATH]");
            node = canonicalNode(std::string_view(line).substr(1, line.size() - 2));
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0 || node.empty())
            fail(status::Corrupt, path,
                 "line " + std::to_string(lineNo) + ": expected NAME=value inside a [section], found \"" + line + "\"");
        t.setValue(node, trim(std::string_view(line).substr(0, eq)), trim(std::string_view(line).substr(eq + 1)));
    }
    return t;
}

void ConfigTree::save(const std::string& path) const {
    std::string text = "# Engine configuration\n";
    for (const auto& n : nodes_) {
        text += "\n[" + n.path + "]\n";
        for (const auto& [k, v] : n.values) text += k + "=" + v + "\n";
    }
    io::FileGroupWriter w;
    w.writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    w.commit();
}

ConfigTree::Node* ConfigTree::find(const std::string& canonical) {
    for (auto& n : nodes_)
        if (n.path == canonical) return &n;
    return nullptr;
}

const ConfigTree::Node* ConfigTree::find(const std::string& canonical) const {
    for (const auto& n : nodes_)
        if (n.path == canonical) return &n;
    return nullptr;
}

std::optional<std::string> ConfigTree::value(std::string_view node, std::string_view name) const {
    const Node* n = find(canonicalNode(node));
    if (!n) return std::nullopt;
    const std::string key = upper(trim(name));
    for (const auto& [k, v] : n->values)
        if (k == key) return v;
    return std::nullopt;
}

void ConfigTree::setValue(std::string_view node, std::string_view name, std::string value) {
    const std::string path = canonicalNode(node);
    const std::string key = upper(trim(name));
    if (key.empty() || key.find('=') != std::string::npos || path == "\\")
        fail(status::InvalidArgument, {}, "configuration value \"" + std::string(name) + "\" of node " + path + " cannot be set");
    for (char c : value)
        if (c == '\n' || c == '\r') fail(status::InvalidArgument, {}, "configuration values are one line of text");
    Node* n = find(path);
    if (!n) {
        nodes_.push_back({path, {}});
        n = &nodes_.back();
    }
    for (auto& [k, v] : n->values) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    n->values.emplace_back(key, std::move(value));
}

std::vector<std::pair<std::string, std::string>> ConfigTree::values(std::string_view node) const {
    const Node* n = find(canonicalNode(node));
    return n ? n->values : std::vector<std::pair<std::string, std::string>>{};
}

std::vector<std::string> ConfigTree::children(std::string_view node) const {
    std::string base = canonicalNode(node);
    if (base != "\\") base += "\\";
    std::vector<std::string> out;
    for (const auto& n : nodes_) {
        if (n.path.size() <= base.size() || n.path.compare(0, base.size(), base) != 0) continue;
        const std::string rest = n.path.substr(base.size());
        const std::string child = rest.substr(0, rest.find('\\'));
        bool seen = false;
        for (const auto& c : out) seen = seen || c == child;
        if (!seen) out.push_back(child);
    }
    return out;
}

std::string configPath() {
    if (const char* p = std::getenv("CORVANE_ENGINE_CONFIG"); p && *p) return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/corvane/engine.cfg";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/corvane/engine.cfg";
    return "engine.cfg";
}

ConfigTree& sessionConfig() {
    static std::once_flag once;
    static ConfigTree tree;
    std::call_once(once, [] { tree = ConfigTree::load(configPath()); });
    return tree;
}

}  // namespace engine
