// The in-app page of the product's own web site, in its least form until the
// site view arrives: the address it shows, or the reason it cannot. The
// workbench draws its address and the "site-back" control; the embedded web
// view, the token bridge and the polling come with the site view itself.
#pragma once

#include <string>

namespace workspace::product::site {

struct SitePage {
  std::string address;
  // The page title the site view would read from the page; "网页" until then.
  std::string title = "网页";
};

}  // namespace workspace::product::site
