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
#include <map>
#include <mutex>
#include <unordered_map>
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
    // EngineError(Corrupt) naming the file and line; a folder or other
    // non-file at the path raises OpenFailed. A leading UTF-8 byte-order
    // mark is skipped.
    static ConfigTree load(const std::string& path);
    // Writes the whole tree (temporary file, sync, rename). Comment lines
    // read by load() are written again before the section or value they
    // stood before, so a user's notes survive a change made by a program.
    void save(const std::string& path) const;

    std::optional<std::string> value(std::string_view node, std::string_view name) const;
    void setValue(std::string_view node, std::string_view name, std::string value);
    // Values of one node, in the order they were set.
    std::vector<std::pair<std::string, std::string>> values(std::string_view node) const;
    // Names of the direct children of a node ("" or "\" is the root).
    std::vector<std::string> children(std::string_view node) const;
    // True when the node holds values.
    bool hasNode(std::string_view node) const;
    // Removes a node and the nodes below it (an alias that is deleted).
    void removeNode(std::string_view node);

private:
    struct Node {
        std::string path;  // canonical: "\SYSTEM\INIT"
        std::vector<std::pair<std::string, std::string>> values;
        // Name -> place in values, kept once a node holds many values (a
        // few are found faster by looking through them).
        std::unordered_map<std::string, std::size_t> valueAt;
        std::vector<std::string> comments;                    // lines before the section
        std::vector<std::vector<std::string>> valueComments;  // lines before each value
    };
    std::vector<std::string> tail_;  // comment lines after the last value
    Node* find(const std::string& canonical);
    const Node* find(const std::string& canonical) const;
    // The node of a canonical path, added at the end when new.
    Node& nodeFor(const std::string& canonical);
    // Sets a value of a node; its place in the node's values.
    static std::size_t put(Node& n, const std::string& key, std::string value);
    // The place of a named value in a node, values.size() when absent.
    static std::size_t placeOf(const Node& n, const std::string& key);
    std::vector<Node> nodes_;
    // Canonical path -> place in nodes_: a file of many aliases loads in
    // time linear in its size.
    std::unordered_map<std::string, std::size_t> nodeAt_;
};

// Canonical form of a node path: upper case, "\" separators, one leading "\".
std::string canonicalNode(std::string_view node);

// Where the configuration file is (see above).
std::string configPath();

// The session's tree, read from configPath() on first use. Callers that
// read or change it while other threads may do so hold
// sessionConfigMutex().
ConfigTree& sessionConfig();
std::mutex& sessionConfigMutex();
// Writes the session's tree back to configPath() (the caller holds
// sessionConfigMutex() when other threads may change the tree).
void saveSessionConfig();
// Reads configPath() again (after another program changed it).
void reloadSessionConfig();

// The commented file a first start writes: the defaults, both desktop
// drivers and an alias EXAMPLE for the folder exampleDir, with commented
// examples of SQLite and PostgreSQL aliases.
std::string defaultConfigText(const std::string& exampleDir);
// When no file is at `path`, writes defaultConfigText() there (creating
// its folder, and the example folder "tables" beside it). True when it
// wrote the file; WriteFailed when it could not.
bool writeDefaultConfigFile(const std::string& path);

// Aliases: the children of \DATABASES. An alias's parameters are the
// values of its DB INFO and DB OPEN nodes together (TYPE, PATH, USER NAME
// ...), names in upper case; nothing when the alias does not exist.
std::vector<std::string> aliasNames(const ConfigTree& tree);
std::optional<std::map<std::string, std::string>> aliasParams(const ConfigTree& tree, std::string_view alias);

}  // namespace engine
