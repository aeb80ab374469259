#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How many CPUs this process may really keep busy: its affinity mask, capped
// by the CPU quota of its cgroup (v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us) wherever one is set on the way up to the hierarchy's
// root. At least 1. The machine's core count says nothing about either.
unsigned usableCpuCount();

// The pieces of usableCpuCount(), pure so that the tests can feed them the
// files' contents.
namespace cpu_limits {

// CPUs a v2 cpu.max line ("$MAX $PERIOD", "max $PERIOD") allows; empty for
// "max" and for anything that does not parse.
std::optional<double> fromCpuMax(std::string_view cpuMax);
// CPUs a v1 quota and period allow; empty for a quota of -1 (no limit) and for
// anything that does not parse.
std::optional<double> fromCfs(std::string_view quotaUs, std::string_view periodUs);
// Whole threads for a quota: rounded up (a quota of 1.5 CPUs keeps two
// threads busy three quarters of the time), at least 1, at most `cpus`.
unsigned capByQuota(unsigned cpus, std::optional<double> quotaCpus);

// Where this process's CPU controller lives: for the v2 hierarchy and for a v1
// hierarchy carrying "cpu", the folder of its cgroup and the hierarchy's mount
// point (the last folder to read on the way up). Empty strings where there is
// none.
struct CgroupFolders {
    std::string v2Folder, v2Mount;
    std::string v1Folder, v1Mount;
};
// From /proc/self/cgroup ("ID:CONTROLLERS:PATH" lines) and /proc/self/mountinfo.
CgroupFolders cgroupFolders(std::string_view procCgroup, std::string_view mountInfo);
// folder, its parent, ... up to and including mount; just {mount} when folder
// is not below mount.
std::vector<std::string> foldersUpTo(const std::string& folder, const std::string& mount);

}  // namespace cpu_limits
