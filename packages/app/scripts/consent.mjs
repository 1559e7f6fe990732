// For scripts that look at other pages: the cookie question counts as answered (declined), so
// its banner covers nothing they press or photograph.
export async function answerCookieQuestion(context, url) {
  await context.addCookies(
    ['chronavel-app-isConsentGiven', 'chronavel-app-analytics', 'chronavel-app-ads'].map((name) => ({
      name,
      value: name.endsWith('isConsentGiven') ? 'true' : 'false',
      url,
    })),
  );
}
