"""The README's quick start, run as written on two-column CSVs under a '#'
line made of the examples' own numbers: every command ends normally, the
two spellings of quorvel's header give the same rows, and each program's
rows are those of the same table in its own layout."""
import re
import shutil
import subprocess

from conftest import EXAMPLES, SOURCE, programs_on_path, read_bytes


def quick_start_commands():
    """The command lines of the sh blocks of "## Quick start on your own data"."""
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## Quick start on your own data\n") :]
    section = section[: section.index("\n## ")]
    blocks = re.findall(r"```sh\n(.*?)```\n", section, re.S)
    return [line.split("   #")[0].strip() for block in blocks for line in block.splitlines() if line.strip()]


def csv_of(table, header, omega, value):
    """Columns `omega` and `value` (from 0) of the rows after `header` non-blank
    records, as the text of the table, under '# omega,value'."""
    rows = [line.split() for line in table.read_text().splitlines() if line.strip()][header:]
    return "# omega,value\n" + "".join(f"{r[omega]},{r[value]}\n" for r in rows)


def sh(command, cwd, env):
    run = subprocess.run(["sh", "-c", command], cwd=cwd, env=env, capture_output=True, text=True)
    assert run.returncode == 0, f"{command}\n{run.stderr}"
    return run.stdout


def test_the_quick_start_runs_as_written(scratch):
    env = programs_on_path(scratch)
    work = scratch / "data"
    work.mkdir()
    (work / "chi2.csv").write_text(csv_of(EXAMPLES / "test.dat", 13, 1, 4))
    (work / "spectrum.csv").write_text(csv_of(EXAMPLES / "test_skw.dat", 0, 0, 1))
    shutil.copy(EXAMPLES / "test.dat", work)
    shutil.copy(EXAMPLES / "test_skw.dat", work)

    commands = quick_start_commands()
    programs = [c.split()[0] for c in commands]
    assert programs == ["quorvel"] * 3 + ["tolvane"] * 2 + ["marlith"] * 2, commands
    outputs = {}
    for command in commands:
        out = sh(command, work, env)
        target = re.search(r"> (\S+)$", command)
        outputs[command] = read_bytes(work / target.group(1)) if target else out
        assert outputs[command], command

    def unlabelled(rows):  # field 1 of quorvel's rows is column 1 of the last row
        return [line[15:] for line in rows.splitlines()]

    header, comments, exact = commands[:3]
    assert outputs[header] == outputs[comments]
    assert unlabelled(outputs[header]) == unlabelled(read_bytes(EXAMPLES / "expected" / "quorvel.out"))
    own_exact = sh("quorvel --exact test.dat", work, env)
    assert unlabelled(outputs[exact]) == unlabelled(own_exact)

    transform, temperature = commands[3:5]
    assert outputs[transform] == sh("tolvane --all-rows --window=-40,40 test_skw.dat", work, env)
    assert outputs[temperature] == sh("tolvane --all-rows --window=-40,40 --temperature test_skw.dat", work, env)

    noisy, ensemble = commands[5:7]
    assert outputs[noisy] == sh("marlith --window=-40,40 test_skw.dat", work, env)
    assert len(outputs[ensemble].splitlines()) == 1001
