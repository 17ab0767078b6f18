// libFuzzer entry point: the account texts a client sends (permission text, user string,
// screen-rights string) are parsed without crashing, whatever the bytes.
#include "server/security/accountinfo.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const AccountInfo::Account a = AccountInfo::parsePermissionText(text);
    AccountInfo::permissionText(a);
    AccountInfo::parseUserString(text);
    AccountInfo::parseScreenRights(text);
    return 0;
}
