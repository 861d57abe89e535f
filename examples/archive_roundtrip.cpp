// archive_roundtrip: reads files back out of an archive the build made. The
// build packs examples/archive_data into bin/example_data.qva (qv_add_archive
// in examples/CMakeLists.txt); every path under "example_data" is then served
// from that archive, with no such folder on the disk. The program lists the
// archive's folders (CreateFileList), shows the chosen file's bytes
// (LoadWholeDataFile) and adds up the score table with OpenDataFile and
// ScanDataFile. Up and Down choose a file; Escape or closing the window ends it.
#include <QvLib.h>

#include <string>
#include <vector>

int main() {
    ChangeWindowMode(1);
    SetWindowTitle("Archive round trip");
    if (InitEngine() != 0) return -1;
    SetTargetScreen(-2);
    SetArchiveUse(1);  // the default; 0 would read only real folders

    // Every file under example_data, folders listed as they are met.
    std::vector<std::string> paths;
    std::vector<unsigned> sizes;
    std::vector<std::string> folders = {"example_data"};
    for (size_t f = 0; f < folders.size(); ++f) {
        const int list = CreateFileList((folders[f] + "/*").c_str());
        for (int i = 0; i < GetFileListCount(list); ++i) {
            FileInfo info;
            GetFileListEntry(i, &info, list);
            if (info.name[0] == '.') continue;  // "." and ".."
            const std::string path = folders[f] + "/" + info.name;
            if (info.directory) {
                folders.push_back(path);
            } else {
                paths.push_back(path);
                sizes.push_back(info.sizeLow);
            }
        }
        DeleteFileList(list);
    }

    // The score table, read as text fields: "name points" per line.
    int players = 0;
    int total = 0;
    const uint32_t scores = OpenDataFile("example_data/scores.txt", 0);
    if (scores != 0) {
        char name[64];
        int points = 0;
        while (ScanDataFile(scores, "%63s %d", name, &points) == 2) {
            ++players;
            total += points;
        }
        CloseDataFile(scores);
    }

    const uint32_t white = MakeColor(255, 255, 255);
    const uint32_t yellow = MakeColor(255, 220, 80);
    const uint32_t panel = MakeColor(25, 35, 60);
    int chosen = 0;
    int shown = -1;
    std::vector<std::string> lines;
    char keys[256] = {};
    char lastKeys[256] = {};

    while (PumpMessages() == 0 && ClearScreen() == 0) {
        ReadKeyboardState(keys);
        if (keys[0x01]) break;  // Escape
        const int count = static_cast<int>(paths.size());
        if (keys[0xD0] && !lastKeys[0xD0] && chosen + 1 < count) ++chosen;  // Down
        if (keys[0xC8] && !lastKeys[0xC8] && chosen > 0) --chosen;          // Up
        for (int i = 0; i < 256; ++i) lastKeys[i] = keys[i];

        // Read the chosen file whole when the choice changes: a call with no
        // buffer measures it, the second reads it.
        if (chosen != shown && chosen < count) {
            shown = chosen;
            lines.clear();
            const long long size = LoadWholeDataFile(paths[chosen].c_str(), nullptr, 0);
            std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
            if (size > 0) LoadWholeDataFile(paths[chosen].c_str(), bytes.data(), size);
            std::string line;
            for (char c : bytes) {
                if (c == '\n') {
                    lines.push_back(line);
                    line.clear();
                } else if (c != '\r') {
                    line += c;
                }
            }
            if (!line.empty()) lines.push_back(line);
        }

        DrawText(16, 12, "Files in example_data.qva (Up/Down):", white, 0, 0);
        if (count == 0) DrawText(16, 40, "Nothing found: is example_data.qva beside the program?", yellow, 0, 0);
        for (int i = 0; i < count; ++i) {
            const uint32_t color = i == chosen ? yellow : white;
            DrawFormattedText(24, 40 + i * 20, color, "%s %-28s %5u bytes", i == chosen ? ">" : " ", paths[i].c_str(),
                              sizes[i]);
        }

        DrawRectangle(16, 150, 624, 420, panel, 1);
        for (int i = 0; i < static_cast<int>(lines.size()) && i < 12; ++i) {
            DrawText(28, 160 + i * 21, lines[i].c_str(), white, 0, 0);
        }
        DrawFormattedText(16, 440, white, "scores.txt by ScanDataFile: %d players, %d points in all", players, total);
        PresentScreen();
    }

    EndEngine();
    return 0;
}
