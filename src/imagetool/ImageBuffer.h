#pragma once

#include <QString>

// The buffer folder of one dish: <data root>/ImageBuffer/<item code>/. The
// item code comes from the catering server and the folder is emptied
// recursively each time the snap dialog opens, so a code becomes a folder
// name only when it is one plain name; anything else ("/", "..", a leading
// dot, control characters, overlong) is refused before any file is touched.
namespace ImageBuffer {

constexpr int MaxCodeLength = 64;

// Raises QmrError "品项编码不能用作文件夹名[<code>]: <reason>" for an unusable code.
void CheckItemCode(const QString &ACode);

// The dish's folder, ending with "/", after CheckItemCode.
QString FolderOf(const QString &ACode);

// Deletes the dish's folder with everything in it and creates it again empty.
// The folder is checked to be a direct child of the resolved ImageBuffer
// folder; a link in its place is removed, never followed, and links inside
// it are deleted as links. Gives the folder (ending with "/").
QString ResetFolder(const QString &ACode);

// Deletes every entry directly in AFolder (files, links, subfolders), ignoring
// errors, without following links.
void ClearFolder(const QString &AFolder);

} // namespace ImageBuffer
