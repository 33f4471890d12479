#pragma once
// The engine's configuration tree: nodes named by paths such as
// "\SYSTEM\INIT" or "\DRIVERS\PARADOX\INIT" ("/" separates too; case does
// not matter), each holding named text values. It is kept in one UTF-8 text
// file of sections and NAME=value lines:
//
//   [\SYSTEM\INIT]
//   DEFAULT DRIVER=PARADOX
//
// The file is named by the environment variable CORVANE_ENGINE_CONFIG;
// without it, "engine.cfg" in $XDG_CONFIG_HOME/corvane (or ~/.config/corvane).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class ConfigTree {
public:
    // The values the engine assumes when no file says otherwise.
    static ConfigTree defaults();
    // Reads a file over the defaults; an absent file gives the defaults. A
    // line that is neither a section, a NAME=value nor a comment raises
    // EngineError(Corrupt) naming the file and line.
    static ConfigTree load(const std::string& path);
    // Writes the whole tree (temporary file, sync, rename).
    void save(const std::string& path) const;

    std::optional<std::string> value(std::string_view node, std::string_view name) const;
    void setValue(std::string_view node, std::string_view name, std::string value);
    // Values of one node, in the order they were set.
    std::vector<std::pair<std::string, std::string>> values(std::string_view node) const;
    // Names of the direct children of a node ("" or "\" is the root).
    std::vector<std::string> children(std::string_view node) const;

private:
    struct Node {
        std::string path;  // canonical: "\SYSTEM\INIT"
        std::vector<std::pair<std::string, std::string>> values;
    };
    Node* find(const std::string& canonical);
    const Node* find(const std::string& canonical) const;
    std::vector<Node> nodes_;
};

// Canonical form of a node path: upper case, "\" separators, one leading "\".
std::string canonicalNode(std::string_view node);

// Where the configuration file is (see above).
std::string configPath();

// The session's tree, read from configPath() on first use.
ConfigTree& sessionConfig();

}  // namespace engine
