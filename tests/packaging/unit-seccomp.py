#!/usr/bin/python3
"""Runs a command under the system call filter a systemd unit file asks for, as far as seccomp
can apply it without systemd: SystemCallFilter= (groups expanded by systemd-analyze),
SystemCallErrorNumber=, SystemCallArchitectures=native, RestrictAddressFamilies=,
RestrictNamespaces=yes, LockPersonality=yes and MemoryDenyWriteExecute=yes.

    unit-seccomp.py UNIT COMMAND [ARG...]
"""
import errno
import os
import subprocess
import sys

import seccomp

# clone(2) flags that make namespaces.
NAMESPACE_FLAGS = (0x00020000 | 0x02000000 | 0x04000000 | 0x08000000 | 0x10000000 |
                   0x20000000 | 0x40000000 | 0x00000080)
FAMILIES = {"AF_UNIX": 1, "AF_INET": 2, "AF_INET6": 10, "AF_NETLINK": 16, "AF_PACKET": 17}


def directives(unit):
    values = {}
    for line in open(unit, encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith(("#", ";", "[")) and "=" in line:
            key, value = line.split("=", 1)
            values.setdefault(key.strip(), []).append(value.strip())
    return values


def expand(name, seen):
    if not name.startswith("@"):
        return {name}
    if name in seen:
        return set()
    seen.add(name)
    out = subprocess.run(["systemd-analyze", "syscall-filter", name], check=True,
                         capture_output=True, text=True).stdout
    calls = set()
    for line in out.splitlines()[1:]:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if not line[0].isalnum() and line[0] not in "@_":
            continue
        calls |= expand(line.split()[0], seen)
    return calls


def allowed_calls(values):
    allowed = None
    for value in values.get("SystemCallFilter", []):
        deny = value.startswith("~")
        names = set()
        for word in value.lstrip("~").split():
            names |= expand(word, set())
        if deny:
            allowed = (allowed if allowed is not None else set()) - names
        else:
            allowed = names if allowed is None else allowed | names
    return allowed or set()


def main():
    unit, command = sys.argv[1], sys.argv[2:]
    values = directives(unit)
    error = getattr(errno, values.get("SystemCallErrorNumber", ["EPERM"])[-1])
    action = seccomp.ERRNO(error) if "SystemCallErrorNumber" in values else seccomp.KILL_PROCESS
    conditional = {"socket", "clone", "clone3", "unshare", "setns", "personality"}
    deny_wx = values.get("MemoryDenyWriteExecute", ["no"])[-1] == "yes"
    if deny_wx:
        conditional |= {"mmap", "mprotect", "pkey_mprotect", "shmat"}
    f = seccomp.SyscallFilter(defaction=action)
    allowed = allowed_calls(values)
    for name in sorted(allowed - conditional):
        try:
            f.add_rule(seccomp.ALLOW, name)
        except (RuntimeError, ValueError, OSError):
            pass  # not a system call of this architecture
    families = [FAMILIES[w] for v in values.get("RestrictAddressFamilies", []) for w in v.split()]
    if "socket" in allowed:
        for family in families or FAMILIES.values():
            f.add_rule(seccomp.ALLOW, "socket", seccomp.Arg(0, seccomp.EQ, family))
    restrict_ns = values.get("RestrictNamespaces", ["no"])[-1] == "yes"
    if "clone" in allowed:
        if restrict_ns:
            f.add_rule(seccomp.ALLOW, "clone", seccomp.Arg(0, seccomp.MASKED_EQ, NAMESPACE_FLAGS, 0))
        else:
            f.add_rule(seccomp.ALLOW, "clone")
    if "clone3" in allowed:
        # Its flags are in memory, out of seccomp's reach: systemd answers ENOSYS, so the C
        # library falls back to clone.
        f.add_rule(seccomp.ERRNO(errno.ENOSYS) if restrict_ns else seccomp.ALLOW, "clone3")
    for name in ("unshare", "setns"):
        if name in allowed and not restrict_ns:
            f.add_rule(seccomp.ALLOW, name)
    if "personality" in allowed:
        if values.get("LockPersonality", ["no"])[-1] == "yes":
            for persona in (0, 0xFFFFFFFF):
                f.add_rule(seccomp.ALLOW, "personality", seccomp.Arg(0, seccomp.EQ, persona))
        else:
            f.add_rule(seccomp.ALLOW, "personality")
    if deny_wx:
        write, execute, shm_exec = 0x2, 0x4, 0o100000
        for name in ("mprotect", "pkey_mprotect"):
            if name in allowed:
                f.add_rule(seccomp.ALLOW, name, seccomp.Arg(2, seccomp.MASKED_EQ, execute, 0))
        if "mmap" in allowed:
            for prot in (0, write, execute):
                f.add_rule(seccomp.ALLOW, "mmap",
                           seccomp.Arg(2, seccomp.MASKED_EQ, write | execute, prot))
        if "shmat" in allowed:
            f.add_rule(seccomp.ALLOW, "shmat", seccomp.Arg(2, seccomp.MASKED_EQ, shm_exec, 0))
    f.load()
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()
