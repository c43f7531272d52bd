// Placeholder so that the support library has a source until its helpers arrive.
