// placeholder: ran1 and gasdev
