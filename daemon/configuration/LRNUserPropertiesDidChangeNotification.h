#pragma once

#include <string_view>

// Posted on the default notification center, by the operations that change a class member's
// names or picture, on their own thread, with the operation as object. User info:
//   "CourseIdentifier"  the class (a GVFControlGroupIdentifier object)
//   "UserIsStudent"     boolean: the changed user is the class's student rather than a teacher
//   "PropertiesByKey"   dictionary: "imageIdentifier" and the OVKDeviceUser…Key name keys that
//                       changed, each with its new value or the null value
inline constexpr std::string_view LRNUserPropertiesDidChangeNotificationName = "LRNUserPropertiesDidChangeNotificationName";
inline constexpr std::string_view LRNUserPropertiesCourseIdentifierKey = "CourseIdentifier";
inline constexpr std::string_view LRNUserPropertiesUserIsStudentKey = "UserIsStudent";
inline constexpr std::string_view LRNUserPropertiesPropertiesByKeyKey = "PropertiesByKey";
// The picture's key inside "PropertiesByKey".
inline constexpr std::string_view LRNUserPropertiesImageIdentifierKey = "imageIdentifier";
