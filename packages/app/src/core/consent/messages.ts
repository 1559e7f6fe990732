// The consent texts live in an English message catalogue under stable keys, so a translation can
// replace them without touching the components.
const en: Record<string, string> = {
  'cookies.title': 'We use cookies',
  'cookies.description':
    'We use cookies and similar technologies to enhance your browsing experience, analyze site traffic, and personalize content.',
  'cookies.buttons.accept': 'Accept all',
  'cookies.buttons.decline': 'Decline all',
  'cookies.buttons.manage': 'Manage cookies',
  'cookies.buttons.save': 'Save preferences',
  'cookies.cookieGroups.necessary': 'Necessary',
  'cookies.cookieGroups.optional': 'Optional',
  'cookies.cookies.preference.name': 'Preferences',
  'cookies.cookies.preference.description': 'Remembers your cookie consent preferences.',
  'cookies.cookies.analytics.name': 'Analytics',
  'cookies.cookies.analytics.description': 'Helps us understand how visitors interact with the website.',
  'cookies.cookies.ads.name': 'Advertising',
  'cookies.cookies.ads.description': 'Used to deliver personalized advertisements.',
};

/** The English text of a key; the key itself when the catalogue lacks it, so a gap is visible. */
export function t(key: string): string {
  return en[key] ?? key;
}
