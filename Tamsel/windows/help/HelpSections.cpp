/*
 * Supplies the help texts as a fixed, ordered list of sections, each a title followed by a body.
 * Nearly all of the wording is literal; the body of the last section is put together at run time
 * from the versions of three document libraries. The first call of helpSections() runs
 * makeSections(), which in turn calls openSourceBody(), and the finished list is kept for the rest
 * of the program. Later calls hand out that same list, so callers share one read-only copy and
 * can't alter it.
 */
#include "HelpSections.h"

#include "LibraryCredits.h"

namespace tamsel {

namespace {

// Builds the body of the closing section, the one text here that depends on the build. It is
// separate from the list because its placeholders have to be filled before the entry is made. The
// result is one paragraph with no markup or line breaks. It gives a summary and sends the reader
// to the acknowledgements for the licences, so a change to the credited document libraries has to
// be made in both places.
QString openSourceBody() {
    // One copy of the version record is taken and all three numbers are read from it, so they come
    // from the same call. This runs while the section list is being built, which happens once; a
    // version that changed later in the run would not reach the text.
    const LibraryVersions v = libraryVersions();
    // The three versions are filled in by a single arg() call, matched by position: the first
    // argument replaces %1, the second %2 and the third %3. With versions 0.3, 0.10 and 0.0, the
    // sentence begins with libmwaw 0.3, libwpd 0.10 and librevenge 0.0. Keep the argument order in
    // step with the numbers when rewording. A literal percent sign followed by a digit would be
    // taken for another placeholder here, though not in the other sections, whose strings don't go
    // through arg().
    return QStringLiteral(
               "Morvane converts documents with libmwaw %1, libwpd %2 and librevenge %3, by the libmwaw, "
               "libwpd and LibreOffice contributors, under the Mozilla Public License 2.0; their source "
               "code is published on the libraries’ own project pages. They are built with header-only "
               "parts of the Boost libraries (Boost Software License 1.0). The disk image readers are "
               "Morvane’s own, written from Apple’s Inside Macintosh and technical notes. "
               "Licenses: Help > Acknowledgements.")
        .arg(v.libmwaw, v.libwpd, v.librevenge);
}

// Creates the whole list afresh on each call, so it is meant to be reached through helpSections(),
// which keeps the result. The order of the entries is the order callers receive, running from
// first steps through image formats and single documents to sounds, batches, music players and
// credits. The bodies name menu items, buttons and key presses as plain words. Nothing links them
// to the real controls, so renaming a control means searching these texts as well.
std::vector<HelpSection> makeSections() {
    // Each inner pair of braces fills one section: title first, then body. The quoted pieces of a
    // body are joined by the compiler with nothing between them, so a piece that breaks between
    // words must end in a space; "disk " followed by "mode" gives "disk mode", but without the
    // space it gives "diskmode". Curly quotation marks can stand in the text as they are, while a
    // straight one would end the literal unless escaped. The strings don't pass through tr(), so
    // an installed translation leaves them unchanged.
    return {
        {QStringLiteral("Getting started"),
         QStringLiteral("No old disk handy? Click Try a Sample Disk in the empty window, or choose Help > Open "
                        "the Sample Disks. Sampler is an 800K HFS floppy in DiskCopy 4.2 format with MacPaint "
                        "and PICT pictures and MacWrite and SimpleText documents; Sketches 1985 is a 400K MFS "
                        "floppy. Both were made for Morvane, and everything on them is made up. Select a file "
                        "to preview it, then use Convert or Extract.")},
        {QStringLiteral("Opening images"),
         QStringLiteral("Choose File > Open Image…, or drop an image on the window or open it with Morvane "
                        "from the file manager. Morvane reads DiskCopy 4.2 floppy images; raw images (.dsk, .img, "
                        ".ima, .vfd, .hda, .toast and .iso), including Apple partition maps and ISO/HFS hybrid "
                        "CDs; UDIF .dmg images, compressed or not; Disk Copy 6 images; and images wrapped in "
                        "MacBinary, AppleSingle or BinHex (.img.hqx). Inside them it reads HFS (Mac OS "
                        "Standard) and MFS volumes, DOS and Windows FAT12 and FAT16 disks, and the ISO 9660 "
                        "side of CDs. Images are only ever read, never changed.")},
        {QStringLiteral("Disk Copy 6 images"),
         QStringLiteral("NDIF images (.img or .image, from Mac OS 8 and 9), read-only or compressed, open like "
                        "any other image. They keep a block map in their resource fork and need it with them: "
                        "a .bin, .hqx or AppleSingle download, a copy that kept its fork on this computer, or "
                        "the file and its ._ file together, both selected in the Open dialog (press Ctrl+H to "
                        "show the hidden ._ file) or both dragged onto the window. If the fork was lost, "
                        "Morvane says so; uncompressed images often still open without it. Images compressed "
                        "with KenCode, an early Disk Copy compression, are not read yet.")},
        {QStringLiteral("PC floppies"),
         QStringLiteral("Floppy images from DOS and Windows PCs (.img, .ima, .vfd or .flp; 160K to 2.88M disks, "
                        "and small FAT16 disks) open like Mac disks, with their folders and Windows 95 long "
                        "file names. WordPerfect documents on them convert like any other, and text files "
                        "preview and convert. Hidden and system files are listed but marked hidden. FAT32 "
                        "disks open in the file manager already (open the image with the disk image mounter). "
                        "To image a PC floppy, see “Making an image of a floppy or CD”.")},
        {QStringLiteral("Not supported yet"),
         QStringLiteral("HFS+ and FAT32 images open in the file manager already. StuffIt archives and "
                        "KenCode-compressed Disk Copy images are not read (unar opens .sit files). Encrypted "
                        "images must first be decrypted with their password (for example with vfdecrypt); "
                        "then open the decrypted copy. Morvane reads image files, not physical floppies or "
                        "CDs.")},
        {QStringLiteral("If an image won’t open"),
         QStringLiteral("Morvane says why: a format it does not read yet, an HFS+ image, or an image that ends "
                        "early or is damaged. It never changes an image, so trying again is safe. A damaged "
                        "download usually opens after downloading it again, and a damaged image you made "
                        "after making it again. If one file on a disk is damaged, the rest still open, "
                        "preview and copy out.")},
        {QStringLiteral("Making an image of a floppy or CD"),
         QStringLiteral("Morvane reads image files, not disks. With the disk in a USB drive, open a terminal and "
                        "type lsblk to find it (for example /dev/sdb, or /dev/sr0 for a CD). Type udisksctl "
                        "unmount -b /dev/sdb so the disk isn’t in use, then sudo dd if=/dev/sdb "
                        "of=~/old-disk.img bs=2048 and enter your password (2048 suits floppies and CDs "
                        "alike). Double-check the device name: dd copies whatever it’s given. Open "
                        "old-disk.img here.")},
        {QStringLiteral("Resource forks"),
         QStringLiteral("Old Mac files have two parts, and many keep their icon, fonts, sounds or styled text in "
                        "the second, the resource fork. Extract keeps it in one of four ways: as Mac files (the "
                        "fork and the type and creator codes go into the file’s extended attributes, the best "
                        "choice for copying back to a Mac), as MacBinary (.bin, for emulators like Mini vMac, "
                        "Basilisk II and SheepShaver), as AppleDouble (a ._ file beside each file, the way "
                        "Macs write to USB drives), or not at all.")},
        {QStringLiteral("Opening a single document"),
         QStringLiteral("Drop one old document on the window (or click “Choose Document…” in the empty window, "
                        "or choose File > Open Image… and pick the file). Morvane says what it found, such as "
                        "WordPerfect 5 or MacWrite, lists what it can become and shows a preview; pick a "
                        "format and click “Convert…”. Classic Mac files keep their type codes when they were "
                        "copied off with their resource forks. DOS and Windows WordPerfect files are "
                        "recognised by their contents (WordPerfect 5 and later) or their names (.wp, .wpd "
                        "and .wp5 for WordPerfect 4.2).")},
        {QStringLiteral("BinHex downloads (.hqx)"),
         QStringLiteral("Many classic Mac files online are BinHex text files ending in .hqx. Open or drop one "
                        "like any document and Morvane decodes it and shows the file inside with its resource "
                        "fork and type and creator codes, ready to preview, convert or extract. A disk image "
                        "inside one (.img.hqx, .dsk.hqx) opens as a disk. A download that was cut short or "
                        "damaged is reported; download it again. StuffIt archives inside (.sit.hqx) come out "
                        "as the .sit file, which unar opens.")},
        {QStringLiteral("Converting"),
         QStringLiteral("MacPaint pictures and bitmap PICT pictures become PNG (or PDF). WordPerfect documents "
                        "from DOS and Windows (versions 4.2 to X) and WordPerfect for Mac (1 to 3.5) become "
                        "Word (.docx), Rich Text, PDF or plain text; password-protected ones cannot be opened "
                        "yet. MacWrite, MacWrite II and Pro, ClarisWorks and AppleWorks text, Word for Mac, "
                        "WriteNow, SimpleText and about 40 more word processors become Word (.docx), Rich Text "
                        "or PDF. PICT pictures made of lines and text, and MacDraw and ClarisWorks drawings, "
                        "are drawn on a best-effort basis. ClarisWorks, AppleWorks, Microsoft Works, "
                        "BeagleWorks and GreatWorks spreadsheets and databases become CSV files (the values, "
                        "not the formulas), which LibreOffice Calc and Excel open.")},
        {QStringLiteral("Sounds"),
         QStringLiteral("System 7 sound files, and the sounds inside applications and the System file (its alert "
                        "sounds), are listed in the preview, and “Play” plays one. “Save as WAV…” saves a sound "
                        "as a WAV file that plays anywhere, and “Convert…” turns System 7 sound files into WAV. Sounds "
                        "compressed with MACE cannot be played, because Morvane has no MACE decoder; Extract "
                        "keeps them as they are for an emulator. AIFF files play as they are and convert as "
                        "they are.")},
        {QStringLiteral("A whole box of disks"),
         QStringLiteral("Choose File > Convert a Folder of Disk Images… and pick a folder of images (its "
                        "subfolders are included), then choose where the results go. Each image gets a folder "
                        "of its own with its folders kept and its documents and pictures converted (Word or "
                        "another chosen format; PNG or PDF), and the other files can be copied as they are. "
                        "index.html (open it in any browser) and index.csv list every file and what happened "
                        "to it, with anything that could not be opened or converted first, and why. Images "
                        "are done one at a time; “Stop” finishes the file it’s on.")},
        {QStringLiteral("Music from an old iPod or MP3 player"),
         QStringLiteral("Plug the iPod in (an iPod classic, mini, nano or shuffle that the file manager shows "
                        "like a USB drive), then click “Rescue an iPod’s Music…” in the empty window or choose "
                        "File > Open Music Player… and pick it. If it does not appear, put an iPod classic into "
                        "disk mode (hold Select and Menu until the Apple logo, then Select and Play). If a "
                        "music app offers to sync or restore it, say no, because that can erase its songs. "
                        "Morvane only reads the player and never changes it. The iPod keeps its songs under "
                        "made-up names like F07/ABCD.mp3; Morvane reads the iPod’s own song list (iTunesDB) to "
                        "give every song back its title, artist, album, track number and playlists, and the "
                        "songs’ own tags for anything not in the list and for other MP3 players. A folder copy "
                        "of an iPod works the same way (drop the folder on the window); a disk image of one is "
                        "mounted first. “Copy All Songs…” copies every song (with songs selected, the button "
                        "copies just those) into a new folder: "
                        "a folder for each artist and album, songs named like “01 Song Title.mp3”, playlists "
                        "as .m3u8 files that Rhythmbox and VLC open, and the plays, skips and ratings in a CSV "
                        "spreadsheet. Nothing is overwritten, and a song that is on the player twice, byte for "
                        "byte the same, is copied once. iTunes Store purchases from before 2009 (.m4p) are "
                        "protected, so they are listed but not copied unless “Also copy protected songs, as they "
                        "are” is ticked, and they are never unlocked. iPod touch and iPhone are not supported (they do "
                        "not show up as drives).")},
        {QStringLiteral("Open-source software"), openSourceBody()},
    };
}

} // namespace

// The entry point for whatever shows the help. It returns a reference to the stored list, so
// calling it repeatedly costs no copying. References to single sections also stay valid between
// calls, because the vector is const and can't grow or be reordered. The list is destroyed with
// the other static objects at program exit and must not be used after that.
const std::vector<HelpSection>& helpSections() {
    // Being a local static, the list is built when this line is first reached, not at program
    // start, so the library versions aren't asked for until help is needed. The language
    // guarantees that if two threads arrive together, one builds the list and the other waits. If
    // building it throws, the list counts as not yet made and the next call tries again.
    static const std::vector<HelpSection> sections = makeSections();
    // Returning a reference to a local is valid here because the static outlives the call; without
    // the static keyword it would refer to a destroyed vector.
    return sections;
}

} // namespace tamsel
