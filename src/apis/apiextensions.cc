#include "apis/apiextensions.h"

#include "apis/apiextensions_fields.h"

namespace addon::apis::apiextensions {

ADDON_APIS_DEFINE_JSON_FORM(ExternalDocumentation)
ADDON_APIS_DEFINE_JSON_FORM(ValidationRule)
ADDON_APIS_DEFINE_JSON_FORM(JSONSchemaProps)
ADDON_APIS_DEFINE_JSON_FORM(CustomResourceValidation)

}  // namespace addon::apis::apiextensions
