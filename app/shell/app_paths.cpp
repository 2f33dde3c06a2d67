// Placeholder, filled in shortly.
