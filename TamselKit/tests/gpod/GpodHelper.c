/*
 * The independent reader and writer of iPod song lists that the tests check ours against,
 * over libgpod. Built without sanitizers and run as a separate program, so GLib never
 * enters the test binary.
 *
 *   gpod-helper write FILE     reads song and playlist lines on standard input and writes
 *                              an iTunesDB with libgpod
 *   gpod-helper read FILE      prints what libgpod reads from one song-list file
 *   gpod-helper readdir FOLDER prints what libgpod reads from an iPod folder (the song list
 *                              under iPod_Control/iTunes, merged with its Play Counts)
 *
 * Lines are tab-separated. A song:
 *   T id title artist album albumArtist genre composer location track trackCount disc
 *     discCount year lengthMs size plays skips rating lastPlayed added compilation mediaType
 *     drmUserID
 * with times as Unix seconds (0 for none). A playlist:
 *   P name master podcasts ids
 * where ids is a comma-separated list (when writing: indexes of the songs given before).
 * The id of a song being written is ignored: libgpod numbers songs itself.
 */
#include <gpod/itdb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FIELDS 23

static const char* text(const char* value) { return value ? value : ""; }

static char* dupOrNull(const char* value) { return value[0] ? g_strdup(value) : NULL; }

static long long number(const char* value) { return strtoll(value, NULL, 10); }

static void printTrack(const Itdb_Track* t) {
    printf("T\t%u\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%u\t%u\t%u\t%u\t%lld\t%lld\t%u"
           "\t%u\t%u\n",
           t->id, text(t->title), text(t->artist), text(t->album), text(t->albumartist),
           text(t->genre), text(t->composer), text(t->ipod_path), t->track_nr, t->tracks,
           t->cd_nr, t->cds, t->year, t->tracklen, t->size, t->playcount, t->skipcount,
           t->rating, (long long)t->time_played, (long long)t->time_added, t->compilation,
           t->mediatype, t->drm_userid);
}

static void printDatabase(Itdb_iTunesDB* db) {
    for (GList* l = db->tracks; l; l = l->next) printTrack(l->data);
    for (GList* l = db->playlists; l; l = l->next) {
        Itdb_Playlist* pl = l->data;
        printf("P\t%s\t%d\t%d\t", text(pl->name), itdb_playlist_is_mpl(pl) ? 1 : 0,
               itdb_playlist_is_podcasts(pl) ? 1 : 0);
        for (GList* m = pl->members; m; m = m->next)
            printf("%s%u", m == pl->members ? "" : ",", ((Itdb_Track*)m->data)->id);
        printf("\n");
    }
}

/* Splits a line at tabs in place; the number of fields found. */
static int split(char* line, char** fields, int max) {
    int count = 0;
    char* start = line;
    for (;;) {
        char* tab = strchr(start, '\t');
        if (count < max) fields[count++] = start;
        if (!tab) break;
        *tab = '\0';
        start = tab + 1;
    }
    return count;
}

static int writeDatabase(const char* path) {
    Itdb_iTunesDB* db = itdb_new();
    GPtrArray* tracks = g_ptr_array_new();
    char line[65536];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = '\0';
        char* f[FIELDS + 1];
        int n = split(line, f, FIELDS + 1);
        if (n == FIELDS + 1 && strcmp(f[0], "T") == 0) {
            Itdb_Track* t = itdb_track_new();
            t->title = dupOrNull(f[2]);
            t->artist = dupOrNull(f[3]);
            t->album = dupOrNull(f[4]);
            t->albumartist = dupOrNull(f[5]);
            t->genre = dupOrNull(f[6]);
            t->composer = dupOrNull(f[7]);
            t->ipod_path = dupOrNull(f[8]);
            t->track_nr = (gint32)number(f[9]);
            t->tracks = (gint32)number(f[10]);
            t->cd_nr = (gint32)number(f[11]);
            t->cds = (gint32)number(f[12]);
            t->year = (gint32)number(f[13]);
            t->tracklen = (gint32)number(f[14]);
            t->size = (guint32)number(f[15]);
            t->playcount = (guint32)number(f[16]);
            t->skipcount = (guint32)number(f[17]);
            t->rating = (guint32)number(f[18]);
            t->time_played = (time_t)number(f[19]);
            t->time_added = (time_t)number(f[20]);
            t->compilation = (guint8)number(f[21]);
            t->mediatype = (guint32)number(f[22]);
            t->drm_userid = (guint32)number(f[23]);
            itdb_track_add(db, t, -1);
            g_ptr_array_add(tracks, t);
        } else if (n == 5 && strcmp(f[0], "P") == 0) {
            Itdb_Playlist* pl = itdb_playlist_new(f[1], FALSE);
            itdb_playlist_add(db, pl, -1);
            if (number(f[2])) itdb_playlist_set_mpl(pl);
            if (number(f[3])) itdb_playlist_set_podcasts(pl);
            char* cursor = f[4];
            while (*cursor) {
                long long index = strtoll(cursor, &cursor, 10);
                if (index >= 0 && index < (long long)tracks->len)
                    itdb_playlist_add_track(pl, g_ptr_array_index(tracks, index), -1);
                if (*cursor == ',') ++cursor;
                else break;
            }
        } else if (n > 1) {
            fprintf(stderr, "bad line with %d fields\n", n);
            return 2;
        }
    }
    GError* error = NULL;
    gboolean ok = itdb_write_file(db, path, &error);
    if (!ok) {
        fprintf(stderr, "itdb_write_file: %s\n", error ? error->message : "failed");
        return 1;
    }
    g_ptr_array_free(tracks, TRUE);
    itdb_free(db);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s write|read|readdir PATH\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "write") == 0) return writeDatabase(argv[2]);
    GError* error = NULL;
    Itdb_iTunesDB* db = NULL;
    if (strcmp(argv[1], "read") == 0) db = itdb_parse_file(argv[2], &error);
    else if (strcmp(argv[1], "readdir") == 0) db = itdb_parse(argv[2], &error);
    else return 2;
    if (!db) {
        fprintf(stderr, "libgpod: %s\n", error ? error->message : "failed");
        return 1;
    }
    printDatabase(db);
    itdb_free(db);
    return 0;
}
