#include <utility>

#include "daemon/configuration/LRNGenerateInstructorOperation.h"
#include "daemon/core/LRNDaemon.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/orvellakit/task/RLYOperationQueue.h"

namespace {

const Log& daemonLog()
{
    static const Log& log = Log::general();
    return log;
}

}  // namespace

void LRNDaemon::fetchActiveInstructorsWithCompletion(InstructorsCompletion completion)
{
    if (!completion) return;
    std::vector<std::shared_ptr<LRNGenerateInstructorOperation>> generators;
    for (auto& [session, teacher] : activeInstructorUsersBySession())
        generators.push_back(std::make_shared<LRNGenerateInstructorOperation>(teacher, session, sessionIdentifierForSession(*session)));
    auto collect = BlockOperation::make([generators, completion = std::move(completion)] {
        std::vector<std::shared_ptr<const OVKInstructor>> instructors;
        for (const auto& generator : generators) {
            if (ErrorPtr error = generator->error()) {
                const auto& user = generator->instructorUser();
                const auto& identifier = generator->sessionIdentifier();
                daemonLog().error("Failed to generate instructor for instructor identifier %{public}@, session %{public}@. Error: %{public}@",
                                  user && user->userIdentifier ? *user->userIdentifier : std::string(),
                                  identifier ? identifier->stringValue() : std::string(), error->verboseDescription());
                continue;
            }
            if (auto instructor = generator->resultObject().objectAs<OVKInstructor>()) instructors.push_back(std::move(instructor));
        }
        completion(std::move(instructors));
    });
    for (const auto& generator : generators) {
        collect->addDependency(generator);
        RLYOperationQueue::ovk_backgroundQueue()->addOperation(generator);
    }
    RLYOperationQueue::mainQueue()->addOperation(collect);
}
