/*
 * Registers the routes of the service's areas on one Routes object, one call after another. Most
 * areas need nothing but that object; the listen address goes to the relay alone.
 */
#include "areas.h"

#include "assets.h"
#include "auth_config.h"
#include "catalog.h"
#include "class_stages.h"
#include "classroom.h"
#include "courses.h"
#include "diagnostics.h"
#include "email.h"
#include "enrollments.h"
#include "identity.h"
#include "literacy.h"
#include "media.h"
#include "menus.h"
#include "oidc.h"
#include "pages.h"
#include "pdf_views.h"
#include "profiles.h"
#include "quick_classes.h"
#include "records.h"
#include "recordings.h"
#include "relay.h"
#include "server.h"
#include "site.h"
#include "study.h"
#include "test_control.h"

namespace quro_test_service {

void add_all_areas(Routes& routes, const std::string& listen) {
  add_health_routes(routes);
  add_auth_config_routes(routes);
  add_identity_routes(routes);
  add_oidc_routes(routes);
  add_email_routes(routes);
  add_records_routes(routes);
  add_pages_routes(routes);
  add_test_control_routes(routes);
  // The relay's routes are added first, because the call is an argument here, and its result is
  // handed to the media routes. The profile routes get the result of the recordings call in the
  // same way.
  add_media_routes(routes, add_relay_routes(routes, listen));
  add_diagnostics_routes(routes);
  add_profile_routes(routes, add_recordings_routes(routes));
  add_classroom_routes(routes);
  add_catalog_routes(routes);
  add_course_routes(routes);
  add_quick_class_routes(routes);
  add_enrollment_routes(routes);
  add_study_routes(routes);
  add_site_routes(routes);
  add_menu_routes(routes);
  add_literacy_routes(routes);
  add_asset_routes(routes);
  add_class_stage_routes(routes);
  add_pdf_view_routes(routes);
}

}  // namespace quro_test_service
