/*
 * Small test helpers. TempDir gives a test a private folder that is deleted together with the
 * object. writeFile and readFile move whole files as raw bytes. ScopedPath swaps the PATH
 * environment variable for a scope and puts back the previous state afterwards.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace qserver::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        // The name joins two random numbers, so tests running at the same time are very unlikely
        // to pick the same folder.
        m_path = std::filesystem::temp_directory_path() / ("qserver-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ec;
        // This uses the error_code overload, so a failed removal is ignored and the destructor
        // does not throw.
        std::filesystem::remove_all(m_path, ec);
    }
    // Copying is deleted, so only one object owns the folder and removes it.
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::filesystem::path &path, const std::string &text)
{
    // Missing parent folders are created first, so callers can write nested paths such as dir /
    // "wordnet" / "index.noun" directly.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces PATH for the lifetime of the object.
class ScopedPath {
public:
    explicit ScopedPath(const std::string &value)
    {
        const char *old = std::getenv("PATH");
        // m_had remembers whether PATH existed at all, so the destructor can unset it instead of
        // leaving it set to an empty value.
        m_had = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath()
    {
        if (m_had)
            ::setenv("PATH", m_old.c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace qserver::test
