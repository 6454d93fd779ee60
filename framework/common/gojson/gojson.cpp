// implementation landing shortly
