// Where a posted form of the web front end zuFiles comes from.

#ifndef ZUFILES_ORIGIN_H
#define ZUFILES_ORIGIN_H

// Whether the request that the web server hands over (its CGI environment)
// was sent by a page of another site, for instance by a hidden form on a
// page the owner visits: then it must not act on the owner's behalf.
//   HTTP_SEC_FETCH_SITE set (current browsers): only "same-origin", and
//     "none" (a request the person made directly), come from the app's own
//     pages; "same-site" (another port or host under the same name),
//     "cross-site" and anything else do not.
//   otherwise HTTP_ORIGIN set (older browsers; current ones too over plain
//     HTTP, where they send no Sec-Fetch-Site): it must name the host and
//     port that the request was sent to (HTTP_HOST; without a port there,
//     the default of the request's scheme: 443 when HTTPS is "on" or
//     REQUEST_SCHEME is "https", else 80). Names are compared without case,
//     and a name written in full, with a trailing dot, is the same name.
//     "null", an origin that cannot be read, or a request without
//     HTTP_HOST is from another site.
//   neither (a script, a command-line client, a very old browser): not
//     from another site, since nothing tells.
bool RequestFromOtherSite();

#endif
