#include "shell/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "program/slots.h"

namespace {

const char* const kDataPrefixes[] = {"./data/", "data/"};

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path without its last component: "/usr/bin/tw" -> "/usr/bin", "/tw" -> "".
std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// NAME of "./data/NAME" or "data/NAME"; null for any other name.
const char* nameInDataFolder(const char* fileName) {
    for (const char* prefix : kDataPrefixes) {
        size_t n = std::strlen(prefix);
        if (std::strncmp(fileName, prefix, n) == 0 && fileName[n] != '\0') return fileName + n;
    }
    return nullptr;
}

}  // namespace

std::string dataDirBeside(const std::string& exePath) {
    if (exePath.find('/') == std::string::npos) return std::string();
    std::string binDir = parentOf(exePath);
    return parentOf(binDir) + "/share/tonewanderer";
}

std::string buildDataDirBeside(const std::string& exePath) {
    if (exePath.find('/') == std::string::npos) return std::string();
    return parentOf(exePath) + "/share/tonewanderer";
}

std::string installedDataDir() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::string();
    const std::string exe(buffer.data(), static_cast<size_t>(n));
    for (const std::string& dir : {dataDirBeside(exe), buildDataDirBeside(exe)}) {
        if (isDirectory(dir)) return dir;
    }
    return std::string();
}

void useInstalledData(GSettings& s, const std::string& dataDir) {
    if (dataDir.empty()) return;
    for (int i = 0; i < kSlots; ++i) {
        const char* name = nameInDataFolder(s.fileName[i]);
        if (name == nullptr || isFile(s.fileName[i])) continue;
        std::string installed = dataDir + "/" + name;
        if (installed.size() >= sizeof s.fileName[i] || !isFile(installed)) continue;
        std::strcpy(s.fileName[i], installed.c_str());
        refreshDisplayName(s, i);
    }
}
