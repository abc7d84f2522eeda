"""The listing half of the side-by-side run: fixtures and the pairs to time.

Two images of 20,000 small files in 100 folders, with real-looking names of varied length and
case and numbered names ("Notes 2", "Notes 10") that a plain byte sort gets wrong:

- listing.hfs: an HFS volume made with hfsutils (hformat, hmkdir, hcopy of 200 files a call).
  `hls -R` lists the volume that `hmount` recorded in hfsutils' state file, which lives in
  $HOME; fixtures() mounts the volume once with HOME pointed at a scratch folder and leaves
  HOME set so in this process, so each timed `hls -R` is the listing alone.
- listing.iso: an ISO 9660 image made by `genisoimage -R -J` from a scratch tree. Rock Ridge
  is what `isoinfo -l -R` and `7zz l` list; Morvane lists the Joliet tree, which carries the
  same names, so all three can be checked against one another.

Every run checks that each tool and `morvane-read list` give the same 20,000 files and 100
folders that were made (fixtures() the peers, pairs() Morvane) before anything is timed.
"""

import os
import random
import shutil
import subprocess
from pathlib import Path

FOLDERS = 100
FILES_PER_FOLDER = 200

WORDS = ["notes", "Report", "budget", "Letter", "draft", "Photo", "scan", "Invoice", "memo",
         "Chapter", "old", "Final", "copy", "Summary", "agenda", "Minutes", "Recipe", "list",
         "Contract", "Sketch", "readme", "Plan", "backup", "Index", "Quarterly", "Song",
         "Brochure", "fax", "Schedule", "Proposal"]
EXTENSIONS = ["", "", ".txt", ".doc", ".pict", ".sit", ".hqx", ".cwk", ".rtf", ".jpg"]
FOLDER_WORDS = ["Projects", "archive", "Letters", "System Stuff", "photos", "Work", "misc",
                "Old Mail", "Drafts", "games"]
# Joliet and Rock Ridge carry Unicode; HFS names are Mac OS Roman, kept to ASCII here.
ACCENTED = ["Résumé", "café", "Über", "Ångström", "naïve", "Éclair"]


def names(rng: random.Random, accents: bool) -> list:
    """FOLDERS folder names, each with FILES_PER_FOLDER file names, unique ignoring case and
    at most 31 bytes (the HFS limit)."""
    folders = []
    for f in range(FOLDERS):
        folder = f"{FOLDER_WORDS[f % len(FOLDER_WORDS)]} {f // len(FOLDER_WORDS) + 1}"
        seen = set()
        files = []
        while len(files) < FILES_PER_FOLDER:
            word = rng.choice(WORDS)
            if accents and rng.random() < 0.05:
                word = rng.choice(ACCENTED)
            shape = rng.randrange(6)
            n = rng.randrange(1, 400)
            if shape == 0:
                name = f"{word} {n}"
            elif shape == 1:
                name = f"{word.capitalize()} {rng.choice(WORDS)} {n}{rng.choice(EXTENSIONS)}"
            elif shape == 2:
                name = f"{word}{n}{rng.choice(EXTENSIONS)}"
            elif shape == 3:
                name = f"{word.upper()}{rng.choice(EXTENSIONS).upper()}"
            elif shape == 4:
                name = f"{word} ({n})"
            else:
                name = f"{word.lower()} {rng.choice(WORDS).lower()} v{n % 12}.{n}"
            if len(name.encode()) > 31 or name.lower() in seen:
                continue
            seen.add(name.lower())
            files.append(name)
        folders.append((folder, files))
    return folders


def payload(rng: random.Random, name: str) -> bytes:
    line = (name + " — some words of a small classic document.\n").encode()
    return line * rng.randrange(1, 40)


def listed_by_morvane(reader: Path, image: Path) -> set:
    out = subprocess.run([str(reader), "list", str(image)], check=True, capture_output=True,
                         text=True).stdout
    # Each line is the volume's name and the path below it.
    return {line.split("/", 1)[1] for line in out.splitlines()}


def listed_by_hls() -> set:
    out = subprocess.run(["hls", "-R"], check=True, capture_output=True, text=True,
                         encoding="mac_roman").stdout
    paths, folder = set(), ""
    for line in out.splitlines():
        if not line:
            continue
        if line.startswith(":") and line.endswith(":"):
            folder = line[1:-1].replace(":", "/") + "/"
            continue
        paths.add(folder + line)
    return paths


def listed_by_isoinfo(image: Path) -> set:
    out = subprocess.run(["isoinfo", "-l", "-R", "-i", str(image)], check=True,
                         capture_output=True, text=True).stdout
    paths, folder = set(), ""
    for line in out.splitlines():
        if line.startswith("Directory listing of /"):
            folder = line[len("Directory listing of /"):]
            continue
        if "]" not in line or not line[:1] in "-d":
            continue
        name = line.split("]", 1)[1].strip()
        if name not in (".", ".."):
            paths.add(folder + name)
    return paths


def listed_by_7zz(image: Path) -> set:
    out = subprocess.run(["7zz", "l", "-slt", str(image)], check=True, capture_output=True,
                         text=True).stdout
    return {line[len("Path = "):] for line in out.splitlines()
            if line.startswith("Path = ")} - {str(image)}


def expected(folders) -> set:
    paths = set()
    for folder, files in folders:
        paths.add(folder)
        paths.update(f"{folder}/{name}" for name in files)
    return paths


def check(label: str, got: set, want: set) -> None:
    if got != want:
        missing = sorted(want - got)[:5]
        extra = sorted(got - want)[:5]
        raise SystemExit(f"{label} lists {len(got)} paths, not the {len(want)} made "
                         f"(missing {missing}, extra {extra})")


def make_hfs(scratch: Path, folders) -> Path:
    image = scratch / "listing.hfs"
    work = scratch / "listing-hfs-work"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir()
    if image.exists():
        image.unlink()
    with open(image, "wb") as out:
        out.truncate(128 << 20)
    subprocess.run(["hformat", "-l", "Listing", str(image)], check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(1)
    for f, (folder, files) in enumerate(folders):
        staging = work / str(f)
        staging.mkdir()
        for name in files:
            (staging / name).write_bytes(payload(rng, name))
        subprocess.run(["hmkdir", f":{folder}"], check=True)
        subprocess.run(["hcopy", "-r"] + [str(staging / name) for name in files] + [f":{folder}:"],
                       check=True)
        shutil.rmtree(staging)
    shutil.rmtree(work)
    return image


def make_iso(scratch: Path, folders) -> Path:
    image = scratch / "listing.iso"
    tree = scratch / "listing-iso-tree"
    shutil.rmtree(tree, ignore_errors=True)
    rng = random.Random(2)
    for folder, files in folders:
        (tree / folder).mkdir(parents=True)
        for name in files:
            (tree / folder / name).write_bytes(payload(rng, name))
    subprocess.run(["genisoimage", "-quiet", "-R", "-J", "-input-charset", "utf-8",
                    "-V", "Listing", "-o", str(image), str(tree)], check=True)
    shutil.rmtree(tree)
    return image


def fixtures(scratch: Path) -> None:
    """Makes the listing images in `scratch` once; later runs reuse them when they still list
    what they were made with."""
    home = scratch / "listing-hfs-home"
    home.mkdir(exist_ok=True)
    os.environ["HOME"] = str(home)
    hfs_names, iso_names = names(random.Random(17), False), names(random.Random(17), True)
    hfs, iso = scratch / "listing.hfs", scratch / "listing.iso"

    def hfs_listing():
        subprocess.run(["hmount", str(hfs)], check=True, stdout=subprocess.DEVNULL)
        return listed_by_hls()

    for label, image, made, make, listing in (
            ("HFS listing volume (hfsutils)", hfs, hfs_names, make_hfs, hfs_listing),
            ("ISO 9660 listing image (genisoimage)", iso, iso_names, make_iso,
             lambda: listed_by_isoinfo(iso))):
        if image.exists() and listing() == expected(made):
            continue
        print(f"making the {label}…", flush=True)
        make(scratch, made)
        check(label, listing(), expected(made))
    check("7zz l", listed_by_7zz(iso), expected(iso_names))


def pairs(scratch: Path, reader: Path) -> list:
    """(label, Morvane's command, the peer's command, goal ratio) for each listing pair; first
    checks that Morvane lists the same paths as the peers."""
    hfs, iso = scratch / "listing.hfs", scratch / "listing.iso"
    check("morvane-read list (HFS)", listed_by_morvane(reader, hfs),
          expected(names(random.Random(17), False)))
    check("morvane-read list (ISO)", listed_by_morvane(reader, iso),
          expected(names(random.Random(17), True)))
    return [
        ("HFS 20,000-file list vs hls -R", [str(reader), "list", str(hfs)], ["hls", "-R"], 1.5),
        ("ISO 20,000-file list vs isoinfo -lR", [str(reader), "list", str(iso)],
         ["isoinfo", "-l", "-R", "-i", str(iso)], 1.5),
        ("ISO 20,000-file list vs 7zz l", [str(reader), "list", str(iso)],
         ["7zz", "l", str(iso)], None),
    ]
