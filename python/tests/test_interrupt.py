"""The module under a signal and under a memory limit: Ctrl-C ends a long
call with KeyboardInterrupt, and a limit on the address space ends a call
with MemoryError or lets it finish, never ending the interpreter. Each case
runs in an interpreter of its own, which may then end as it likes."""
import os
import subprocess
import sys
import textwrap

import pytest

# The child finds the module where this interpreter found it.
MODULE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__import__("quorvel_suite").__file__)))

PRELUDE = textwrap.dedent(
    f"""
    import os, resource, signal, sys, threading
    sys.path.insert(0, {MODULE_DIR!r})
    import numpy as np
    import quorvel_suite as qs
    """
)

# Calls that take minutes, far longer than the signal sent after 0.3 s.
LONG_CALLS = {
    "ensemble": "w = np.linspace(-10, 10, 6001); qs.ensemble(w, np.exp(-w * w), 10**6)",
    "exponential_transform": "w = np.linspace(-10, 10, 2 * 10**6); "
    "qs.exponential_transform(w, np.exp(-w * w), window=(-8, 8), tau_count=20000)",
    "kramers_kronig": "w = np.linspace(0, 10, 3001); "
    "qs.kramers_kronig(w, np.exp(-w * w), np.linspace(-8, 8, 10**8), check=False, threads=2)",
    "kramers_kronig on one thread": "w = np.linspace(0, 10, 3001); "
    "qs.kramers_kronig(w, np.exp(-w * w), np.linspace(-8, 8, 10**8), check=False, threads=1)",
}


def run_python(code, timeout):
    return subprocess.run([sys.executable, "-c", PRELUDE + code], capture_output=True, text=True, timeout=timeout)


# A short call whose numbers must be the same before and after an interrupted one.
SHORT_CALL = (
    "v = np.linspace(0, 10, 3001); "
    "short = lambda: qs.kramers_kronig(v, np.exp(-v * v), np.linspace(-8, 8, 600), check=False).values"
)


@pytest.mark.parametrize("progress", [None, "callback"])
@pytest.mark.parametrize("name", LONG_CALLS)
def test_ctrl_c_ends_a_long_call_with_keyboard_interrupt(name, progress):
    # With a progress callback the work runs on a thread of its own while the
    # calling thread waits for it: Ctrl-C must stop it all the same.
    call = LONG_CALLS[name]
    if progress:
        call = call[: call.rindex(")")] + ", progress=lambda done, total: None)"
    code = textwrap.dedent(
        f"""
        {SHORT_CALL}
        before = short()
        threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        try:
            {call}
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        print(np.array_equal(short(), before))
        """
    )
    r = run_python(code, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "interrupted\nTrue\n"


# Each call on 15 threads under limits of the address space from just above
# what the interpreter maps to where the call has room.
LIMITED_CALLS = {
    "ensemble": "qs.ensemble(w, s, 40, threads=15)",
    "exponential_transform": "qs.exponential_transform(w, s, window=(-8, 8), tau_count=20000, threads=15)",
    "kramers_kronig": "qs.kramers_kronig(np.abs(w[10000:]), s[10000:], threads=15)",
    "pole_grid": "qs.pole_grid(100000)",
}


@pytest.mark.parametrize("name", LIMITED_CALLS)
def test_a_memory_limit_gives_memory_error_or_the_result(name):
    code = textwrap.dedent(
        f"""
        w = np.linspace(-10, 10, 20001); s = np.exp(-w * w)
        with open("/proc/self/statm") as statm:
            mapped = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (mapped + int(sys.argv[1]) * 1024, resource.RLIM_INFINITY))
        try:
            {LIMITED_CALLS[name]}
            print("result")
        except MemoryError:
            print("MemoryError")
        """
    )
    seen = set()
    for extra in range(0, 64000, 3200):
        r = subprocess.run(
            [sys.executable, "-c", PRELUDE + code, str(extra)], capture_output=True, text=True, timeout=120
        )
        assert r.returncode == 0, f"{extra} kB: status {r.returncode}, {r.stderr[-300:]}"
        assert r.stdout in ("result\n", "MemoryError\n"), f"{extra} kB: {r.stdout!r} {r.stderr[-300:]}"
        seen.add(r.stdout)
    assert seen == {"result\n", "MemoryError\n"}
