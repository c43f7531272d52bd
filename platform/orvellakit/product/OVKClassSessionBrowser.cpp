#include "platform/orvellakit/product/OVKClassSessionBrowser.h"

std::shared_ptr<OVKClassSessionBrowser> OVKClassSessionBrowser::make()
{
    return std::shared_ptr<OVKClassSessionBrowser>(new OVKClassSessionBrowser());
}
