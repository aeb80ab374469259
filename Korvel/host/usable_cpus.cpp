// The CPUs a process may use: affinity mask and cgroup CPU quota.
#include "Korvel/host/usable_cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

namespace cpu_limits {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The whole of text as a decimal integer, or empty.
std::optional<long long> wholeNumber(std::string_view text) {
    text = trimmed(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> ratioOf(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::vector<std::string_view> fieldsOf(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (const std::string_view line : fieldsOf(text, '\n'))
        if (!line.empty()) lines.push_back(line);
    return lines;
}

bool listHas(std::string_view commaList, std::string_view item) {
    const std::vector<std::string_view> items = fieldsOf(commaList, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

// The folder of cgroup `path` in a hierarchy mounted at `mount` from its
// folder `root`: outside the mount's view (another namespace's path) the
// mount point itself is the nearest folder there is.
std::string folderOf(std::string_view path, std::string_view root, std::string_view mount) {
    if (root == "/") root = "";
    if (!path.starts_with(root) || (path.size() > root.size() && path[root.size()] != '/')) return std::string(mount);
    std::string folder(mount);
    folder += path.substr(root.size());
    while (folder.size() > mount.size() && folder.back() == '/') folder.pop_back();
    return folder;
}

struct CgroupMount {
    std::string_view root, mount;
};

// A mountinfo line: "ID PARENT MAJ:MIN ROOT MOUNT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS".
void noteMount(std::string_view line, CgroupMount& v2, CgroupMount& v1cpu) {
    const std::vector<std::string_view> fields = fieldsOf(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || fields.end() - dash < 4) return;
    const std::string_view type = dash[1];
    const std::string_view superOptions = dash[3];
    if (type == "cgroup2") v2 = {fields[3], fields[4]};
    else if (type == "cgroup" && listHas(superOptions, "cpu")) v1cpu = {fields[3], fields[4]};
}

}  // namespace

std::optional<double> fromCpuMax(std::string_view cpuMax) {
    const std::vector<std::string_view> fields = fieldsOf(trimmed(cpuMax), ' ');
    if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
    return ratioOf(wholeNumber(fields[0]), wholeNumber(fields[1]));
}

std::optional<double> fromCfs(std::string_view quotaUs, std::string_view periodUs) {
    return ratioOf(wholeNumber(quotaUs), wholeNumber(periodUs));
}

unsigned capByQuota(unsigned cpus, std::optional<double> quotaCpus) {
    cpus = std::max(cpus, 1u);
    if (!quotaCpus) return cpus;
    const double whole = std::max(1.0, std::ceil(*quotaCpus - 1e-9));  // 2.0000000001 stays 2
    return whole >= cpus ? cpus : static_cast<unsigned>(whole);
}

CgroupFolders cgroupFolders(std::string_view procCgroup, std::string_view mountInfo) {
    CgroupMount v2, v1cpu;
    for (const std::string_view line : linesOf(mountInfo)) noteMount(line, v2, v1cpu);
    CgroupFolders folders;
    for (const std::string_view line : linesOf(procCgroup)) {
        // "ID:CONTROLLERS:PATH"; the path itself may hold colons.
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (line.substr(0, first) == "0" && controllers.empty() && !v2.mount.empty()) {
            folders.v2Folder = folderOf(path, v2.root, v2.mount);
            folders.v2Mount = std::string(v2.mount);
        } else if (listHas(controllers, "cpu") && !v1cpu.mount.empty()) {
            folders.v1Folder = folderOf(path, v1cpu.root, v1cpu.mount);
            folders.v1Mount = std::string(v1cpu.mount);
        }
    }
    return folders;
}

std::vector<std::string> foldersUpTo(const std::string& folder, const std::string& mount) {
    if (mount.empty()) return {};
    if (!folder.starts_with(mount) || (folder.size() > mount.size() && folder[mount.size()] != '/')) return {mount};
    std::vector<std::string> folders;
    for (std::string f = folder; f.size() > mount.size(); f.erase(f.rfind('/'))) folders.push_back(f);
    folders.push_back(mount);
    return folders;
}

}  // namespace cpu_limits

namespace {

// The file's contents, "" when it cannot be read (no such controller here).
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

std::optional<double> tighter(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The tightest quota on the way from this process's cgroups up to their roots:
// a parent's limit binds its children too.
std::optional<double> cgroupQuotaCpus() {
    using namespace cpu_limits;
    const CgroupFolders folders = cgroupFolders(fileText("/proc/self/cgroup"), fileText("/proc/self/mountinfo"));
    std::optional<double> quota;
    for (const std::string& f : foldersUpTo(folders.v2Folder, folders.v2Mount))
        quota = tighter(quota, fromCpuMax(fileText(f + "/cpu.max")));
    for (const std::string& f : foldersUpTo(folders.v1Folder, folders.v1Mount))
        quota = tighter(quota, fromCfs(fileText(f + "/cpu.cfs_quota_us"), fileText(f + "/cpu.cfs_period_us")));
    return quota;
}

unsigned affinityCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails only where the machine has more CPUs than a cpu_set_t holds, and
    // there the machine's count is the best figure left.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(std::thread::hardware_concurrency(), 1u);
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace

unsigned usableCpuCount() { return cpu_limits::capByQuota(affinityCpuCount(), cgroupQuotaCpus()); }
