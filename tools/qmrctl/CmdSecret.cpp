#include "Command.h"

#include "foundation/QmrError.h"
#include "foundation/SecretStore.h"

#include <cstdio>
#include <string>

// qmrctl secret ...: the owner-only secrets file QMR.Secret of the data root.
namespace {

using qmrctl::Args;

// "-" reads the value from the first line of standard input, so that it need
// not stand on the command line (shell history, process list).
QString secretArg(const Args &a)
{
    const QString v = a.positional(0);
    if (v != QLatin1String("-"))
        return v;
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line.push_back(char(c));
    return QString::fromStdString(line).trimmed();
}

const qmrctl::CommandRegistrar
    setCardKey("secret set-card-key",
               "HEX12|-  store the card reader's key (12 hexadecimal digits; - reads stdin)",
               [](const Args &a) {
                   const QString key = secretArg(a);
                   const SecretStore store;
                   store.setCardKey(key);
                   qmrctl::printJson(Json{{"file", qjson::toStd(store.path())},
                                          {"CardKey", qjson::toStd(qmrctl::maskSecret(store.cardKey()))}});
                   return 0;
               });

} // namespace
