// Registration of the whole TdocAdmin class (see docadminservices.h).
#include "server/host/docadminservices.h"

#include "server/frame/tdocadmin.h"
#include "server/mail/mailservice.h"
#include "server/metadata/docmetadata.h"
#include "server/numbering/treatmentnumbers.h"
#include "server/store/docstore.h"
#include "server/workflow/workflowservice.h"

void RegisterDocAdminServices(ServiceRegistry &registry)
{
    TdocAdmin::registerWith(registry); // generic methods and provider operations
    DocStore::registerWith(registry); // the document store's methods
    DocMetadata::registerWith(registry); // descriptive data: values, keywords, properties, ...
    MailService::registerWith(registry); // e-mail through the server's SMTP settings
    TreatmentNumbering::registerWith(registry); // keys and numbers of new treatments
    WorkflowService::registerWith(registry); // state changes, assignments, inbox rows
}
