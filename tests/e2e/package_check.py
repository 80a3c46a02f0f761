#!/usr/bin/python3
"""The installed program: installed to two prefixes and packaged as a .deb from the build
folder of PROGRAM, each tree holds what the desktop needs and passes the desktop's own checks
(lintian, desktop-file-validate, appstreamcli), the desktop entry never becomes what opens a
folder, and the program started as its desktop entry says shows the installed readme.txt on F1
(about_window_check, one process per start).

Usage: package_check.py PROGRAM [WORKDIR]
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


class Failed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failed(message)


def run(argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, timeout=240, **kwargs)
    output = (done.stdout + done.stderr).decode(errors="replace")
    return done.returncode, output


def must_run(argv, **kwargs):
    code, output = run(argv, **kwargs)
    expect(code == 0, f"{' '.join(argv)} ended with {code}:\n{output}")
    return output


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        group = None
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line:
                key, value = line.split("=", 1)
                entry[key] = value
    return entry


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG")
    return struct.unpack(">II", head[16:24])


def png_pixels(path):
    """The pixels of an 8-bit RGB or RGBA PNG, row by row, as (r, g, b, a)."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    expect(depth == 8 and colour in (2, 6) and interlace == 0,
           f"{path}: a PNG of depth {depth}, colour type {colour}, interlace {interlace}")
    step = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    rows, previous, at = [], bytearray(width * step), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + width * step])
        at += 1 + width * step
        for i in range(len(line)):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                           (abs(guess - corner), 2, corner))
                line[i] = (line[i] + near[2]) & 255
        rows.append([tuple(line[x * step:x * step + step]) + ((255,) if step == 3 else ())
                     for x in range(width)])
        previous = line
    return rows


def xpm_pixels(path):
    """The program's own icon, as (r, g, b, a) rows; "None" is transparent."""
    with open(path, encoding="ascii") as f:
        strings = re.findall(r'"([^"]*)"', f.read())
    width, height, count, per = map(int, strings[0].split())
    colours = {}
    for line in strings[1:1 + count]:
        key, value = line[:per], line[per:].split()[-1]
        colours[key] = ((0, 0, 0, 0) if value == "None" else
                        tuple(int(value[i:i + 2], 16) for i in (1, 3, 5)) + (255,))
    return [[colours[row[x * per:x * per + per]] for x in range(width)]
            for row in strings[1 + count:1 + count + height]]


def svg_pixels(path, size):
    """The pixel grid that the SVG's unit rectangles paint."""
    grid = [[(0, 0, 0, 0)] * size for _ in range(size)]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for x, y, w, h, fill in re.findall(
            r'<rect x="(\d+)" y="(\d+)" width="(\d+)" height="(\d+)" fill="#([0-9a-f]{6})"/>',
            text):
        colour = tuple(int(fill[i:i + 2], 16) for i in (0, 2, 4)) + (255,)
        for row in range(int(y), int(y) + int(h)):
            for column in range(int(x), int(x) + int(w)):
                grid[row][column] = colour
    return grid


def visible(rows):
    """Transparent pixels compare alike whatever colour they carry."""
    return [[p if p[3] else (0, 0, 0, 0) for p in row] for row in rows]


def check_icons(share, xpm):
    """Every icon is drawn from the program's own 32 x 32 picture."""
    own = xpm_pixels(xpm)
    icons = os.path.join(share, "icons/hicolor")
    expect(visible(png_pixels(os.path.join(icons, "32x32/apps/scourly.png"))) == own,
           "the 32 x 32 icon is not the program's picture")
    for size in (64, 128, 256):
        scaled = visible(png_pixels(os.path.join(icons, f"{size}x{size}/apps/scourly.png")))
        factor = size // 32
        expect(scaled == [[own[y // factor][x // factor] for x in range(size)]
                          for y in range(size)],
               f"the {size} x {size} icon is not the picture enlarged pixel by pixel")
    expect(svg_pixels(os.path.join(icons, "scalable/apps/scourly.svg"), 32) == own,
           "the SVG does not paint the program's picture")


def check_tree(share, prefix):
    """What an installed tree under share (PREFIX/share) holds; the desktop entry's fields."""
    for size in ICON_SIZES:
        icon = os.path.join(share, f"icons/hicolor/{size}x{size}/apps/scourly.png")
        expect(os.path.isfile(icon), f"no {icon}")
        expect(png_size(icon) == (size, size), f"{icon} is {png_size(icon)} pixels")
    svg = os.path.join(share, "icons/hicolor/scalable/apps/scourly.svg")
    with open(svg, encoding="utf-8") as f:
        expect("<svg" in f.read(), f"{svg} is no SVG")
    for name in ("man/man1/scourly.1.gz", "doc/scourly/copyright", "doc/scourly/changelog.gz",
                 "scourly/readme.txt", "pixmaps/scourly.xpm"):
        expect(os.path.isfile(os.path.join(share, name)), f"no {os.path.join(share, name)}")

    entry_path = os.path.join(share, "applications/scourly.desktop")
    output = must_run(["desktop-file-validate", entry_path])
    expect(output.strip() == "", f"desktop-file-validate {entry_path}:\n{output}")
    metainfo = os.path.join(share, "metainfo/org.scourly.scourly.metainfo.xml")
    must_run(["appstreamcli", "validate", "--no-net", metainfo])

    entry = desktop_entry(entry_path)
    expect(entry.get("Keywords"), "the desktop entry has no Keywords")
    expect(entry.get("Path") == os.path.join(prefix, "share/scourly"),
           f"the desktop entry starts in {entry.get('Path')!r}, installed to {prefix}")
    command = [word for word in shlex.split(entry["Exec"]) if not word.startswith("%")]
    expect(command == ["scourly"], f"the desktop entry runs {entry['Exec']!r}")
    expect("%f" in entry["Exec"], f"the desktop entry passes no folder: {entry['Exec']!r}")
    return command[0]


def opens_no_folder(share, scratch):
    """Where no file manager is installed, the desktop takes the first application that says it
    opens folders for what opens them: xdg-open would start a deletion tool on a folder.
    Asked as xdg-mime asks a desktop it does not know, with only this tree's applications,
    once their cache is made as the package manager's trigger makes it."""
    applications = os.path.join(share, "applications")
    must_run(["update-desktop-database", applications])
    home = tempfile.mkdtemp(prefix="home-", dir=scratch)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_DATA_DIRS": share,
           "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_CONFIG_DIRS": os.path.join(home, "etc")}
    for kind in ("inode/directory", "inode/mount-point", "x-directory/normal"):
        opener = must_run(["xdg-mime", "query", "default", kind], env=env).strip()
        expect(opener == "", f"xdg-mime query default {kind} gives {opener!r}, from "
                             f"{applications}")


def shows_readme(program, workdir, readme):
    """Starts program in workdir in a process of its own; F1 must show readme."""
    code, output = run([sys.executable, os.path.join(HERE, "about_window_check.py"), program,
                        workdir, readme])
    expect(code == 0, f"{program} started in {workdir}:\n{output}")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    program = os.path.abspath(sys.argv[1])
    build = os.path.dirname(program)
    project = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.getcwd())
    xpm = os.path.join(project, "windows/icons/scourly.xpm")
    for tool in ("cmake", "cpack", "dpkg-deb", "lintian", "desktop-file-validate",
                 "appstreamcli", "update-desktop-database", "xdg-mime"):
        if not shutil.which(tool):
            print(f"FAIL package_check: {tool} is not installed (run scripts/deps.sh)")
            return 1
    tmp = tempfile.mkdtemp(prefix="scourly-package-")
    try:
        empty = os.path.join(tmp, "elsewhere")
        os.makedirs(empty)
        for prefix in (os.path.join(tmp, "one"), os.path.join(tmp, "two/usr")):
            must_run(["cmake", "--install", build, "--prefix", prefix])
            command = check_tree(os.path.join(prefix, "share"), prefix)
            check_icons(os.path.join(prefix, "share"), xpm)
            opens_no_folder(os.path.join(prefix, "share"), tmp)
            entry = desktop_entry(os.path.join(prefix, "share/applications/scourly.desktop"))
            found = shutil.which(command, path=os.path.join(prefix, "bin"))
            expect(found, f"no {command} in {prefix}/bin")
            readme = os.path.join(prefix, "share/scourly/readme.txt")
            help_text = must_run([found, "--help"])
            expect(f"The installed readme: {readme}\n" in help_text,
                   f"{found} --help does not name {readme}:\n{help_text}")
            # As the desktop starts it, and from a folder without a readme.
            shows_readme(found, entry["Path"], readme)
            shows_readme(found, empty, readme)

        must_run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"),
                  "-B", os.path.join(tmp, "deb")])
        debs = [n for n in os.listdir(os.path.join(tmp, "deb")) if n.endswith(".deb")]
        expect(len(debs) == 1, f"cpack made {debs}")
        deb = os.path.join(tmp, "deb", debs[0])
        _, lint = run(["lintian", "--no-tag-display-limit", deb])
        complaints = [line for line in lint.splitlines() if line[:2] in ("E:", "W:")]
        expect(not complaints, "lintian:\n" + "\n".join(complaints))
        fields = must_run(["dpkg-deb", "--field", deb, "Depends", "Maintainer"])
        expect("libqt6widgets6" in fields, f"the package depends on {fields}")
        recommends = must_run(["dpkg-deb", "--field", deb, "Recommends"])
        expect("qt6-wayland" in recommends, f"the package recommends {recommends!r}")
        root = os.path.join(tmp, "root")
        must_run(["dpkg-deb", "-x", deb, root])
        check_tree(os.path.join(root, "usr/share"), "/usr")
        opens_no_folder(os.path.join(root, "usr/share"), tmp)
        # Unpacked elsewhere than /usr, it still finds its readme beside it.
        shows_readme(os.path.join(root, "usr/bin/scourly"), empty,
                     os.path.join(root, "usr/share/scourly/readme.txt"))
    except Failed as failure:
        print(f"FAIL package_check: {failure}", flush=True)
        return 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("PASS package_check", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
