"""Runs one pytest file for CTest: exit status 0 when it passes, and the line
"SKIPPED: <why>" (which CTest counts as skipped) when pytest is missing or
every test of the file was skipped."""
import sys


def main(path):
    try:
        import pytest
    except ImportError:
        print("SKIPPED: pytest is not installed (Debian package python3-pytest)")
        return 0

    class Outcomes:
        def __init__(self):
            self.ran = 0
            self.skipped = []

        def pytest_runtest_logreport(self, report):
            if report.when == "call" and not report.skipped:
                self.ran += 1
            elif report.skipped:
                self.skipped.append(str(report.longrepr[2]) if isinstance(report.longrepr, tuple) else "")

    outcomes = Outcomes()
    status = pytest.main(["-q", "-rs", "-p", "no:cacheprovider", path], plugins=[outcomes])
    if status == 0 or status == pytest.ExitCode.NO_TESTS_COLLECTED:
        if outcomes.ran == 0 and outcomes.skipped:
            print("SKIPPED: " + "; ".join(sorted(set(outcomes.skipped))))
        return 0
    return int(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
